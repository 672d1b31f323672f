// The sender's waits on the receiver: for room in the file table and for the
// final answer after the end or cancel message; and the periodic poll that
// every wait of the sender calls.
#pragma once

namespace tarnwick::send {

// Reads the receiver's messages, the Esc key, the carrier and the silence
// limit; returns, or leaves through a resume point.
void poll_link();

// Sends the message under construction with the inquiry 'I', begins a new 'C'
// message and waits, without sending data, until an entry has left the table.
void wait_for_room();

// Sends the message under construction and waits for the receiver's final
// answer, sending the message again whenever the receiver flags a silence.
// Never returns.
[[noreturn]] void await_final_answer();

}  // namespace tarnwick::send
