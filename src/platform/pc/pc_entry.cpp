// The free functions the module calls, each reaching the installed machine.
#include <memory>

#include "platform/pc/machine.h"
#include "platform/pc/pc.h"

namespace platform::pc {

namespace {
struct PcState {
    // Built on first use from the host's environment; destroyed at exit,
    // which closes any line end still open.
    std::unique_ptr<Machine> default_machine;
    // Not owned here. While it is non-null every free function below goes to that machine; null
    // means the default one.
    Machine* installed = nullptr;
};
PcState pc_state;
}  // namespace

// An installed machine comes first, so the default is not built while one is in place. Once built,
// the default keeps its state through later installs and serves again when the pointer returns to
// null.
Machine& current_machine() {
    if (pc_state.installed) return *pc_state.installed;
    if (!pc_state.default_machine) {
        pc_state.default_machine = std::make_unique<Machine>(host_machine_config());
    }
    return *pc_state.default_machine;
}

// Hands back the previous pointer, possibly null, so that a caller can put it back with a second
// call. Ownership stays with the caller: the machine must outlive its installation, since the next
// port access would go through a dangling pointer.
Machine* install_machine(Machine* machine) {
    Machine* previous = pc_state.installed;
    pc_state.installed = machine;
    return previous;
}

uint8_t port_in(uint16_t address) {
    return current_machine().port_in(address);
}
void port_out(uint16_t address, uint8_t value) {
    current_machine().port_out(address, value);
}
void disable() {
    current_machine().disable();
}
void enable() {
    current_machine().enable();
}
bool interrupts_enabled() {
    return current_machine().interrupts_enabled();
}
InterruptVector get_vector(int number) {
    return current_machine().get_vector(number);
}
void set_vector(int number, InterruptVector vector) {
    current_machine().set_vector(number, vector);
}
int32_t bios_tick_count() {
    return current_machine().bios_tick_count();
}
SystemConfiguration system_configuration() {
    return current_machine().system_configuration();
}
void service() {
    current_machine().service();
}
void add_wake_fd(int fd) {
    current_machine().add_wake_fd(fd);
}
void remove_wake_fd(int fd) {
    current_machine().remove_wake_fd(fd);
}
int clock_speed() {
    return current_machine().clock_speed();
}

}  // namespace platform::pc
