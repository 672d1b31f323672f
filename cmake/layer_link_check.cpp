// The program of a layer's link check: it brings nothing but a main, so the
// whole of one layer's library must be resolved by the layers it links.
int main() {
    return 0;
}
