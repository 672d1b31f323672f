// Keeps a subsystem library buildable while its folder holds only headers.
