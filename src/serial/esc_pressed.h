// The Esc test of every wait that a user may break off. It sits with the
// driver so that every layer that waits can make it.
#pragma once

namespace tarnwick::serial {

// True when a waiting key is Esc. Any other key is read and dropped; of an
// extended key only the first code is taken, the second is left for the next
// call. False when no key is waiting.
bool esc_pressed();

}  // namespace tarnwick::serial
