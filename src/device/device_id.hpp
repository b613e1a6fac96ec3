#pragma once
// The device id: one opaque id per machine, the lower-case hexadecimal SHA-256 digest of a fixed label
// and a few stable machine facts. Only the digest ever leaves the machine.
//
// On Linux the facts are: /etc/machine-id for the machine GUID; COMPUTERNAME, else the host name from
// gethostname(); and the lowest hardware address among the up, physical network adapters (those with a
// /sys/class/net/<name>/device entry).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvi::device {

/// The fixed 20-character label hashed first.
inline constexpr std::string_view device_id_label = "drovanel-launcher-id";
static_assert(device_id_label.size() == 20);

struct DeviceFacts {
    std::optional<std::string> machine_guid;
    std::optional<std::string> computer_name;
    /// Hardware addresses as "xx:xx:xx:xx:xx:xx", lower case, in any order, repeats allowed.
    std::vector<std::string> hardware_addresses;
};

/// The lowest address in ascending byte order, leaving out "00:00:00:00:00:00"; none when none is left.
std::optional<std::string> lowest_hardware_address(std::vector<std::string> addresses);

/// SHA-256 over the label, the machine GUID, the computer name and the lowest hardware address, each
/// present part followed by one line feed, written as 64 lower-case hexadecimal characters.
std::string derive_device_id(const DeviceFacts& facts);

/// Reads this machine's facts. Unreadable facts are left out. Blocks briefly on file reads.
DeviceFacts read_device_facts();

/// The device id of this machine, derived once per process (concurrent first callers wait for that one
/// derivation). Any thread; never fails.
std::string device_id();

}  // namespace korvi::device
