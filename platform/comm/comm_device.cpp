/*
 * Builds a device's whole-configuration calls out of its state calls, and keeps the process-wide
 * table of devices by port name. Names are upper-cased when stored and when looked up, so "com3"
 * finds "COM3". One mutex guards the table, and lookups share ownership, so a device found earlier
 * outlives its removal.
 */
#include "platform/comm_device.h"

#include <cctype>
#include <map>
#include <mutex>
#include <utility>

#include "device_registry.h"

namespace platform {

uint32_t CommDevice::get_config(COMMCONFIG& config) {
    config = COMMCONFIG{};
    config.dwSize = sizeof(COMMCONFIG);
    config.wVersion = 1;
    config.dwProviderSubType = PST_RS232;
    return get_state(config.dcb);
}

uint32_t CommDevice::set_config(const COMMCONFIG& config) {
    return set_state(config.dcb);
}

namespace {

std::mutex registry_mutex;
std::map<std::string, std::shared_ptr<CommDevice>> registry;

std::string upper(std::string name) {
    for (char& c : name) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

}  // namespace

void register_comm_device(const std::string& com_name, std::shared_ptr<CommDevice> device) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    // Registering a name that is already present replaces its device; handles opened on the old
    // one keep it.
    registry[upper(com_name)] = std::move(device);
}

void unregister_comm_device(const std::string& com_name) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    registry.erase(upper(com_name));
}

std::shared_ptr<CommDevice> find_comm_device(const std::string& com_name) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    const auto found = registry.find(upper(com_name));
    return found == registry.end() ? nullptr : found->second;
}

}  // namespace platform
