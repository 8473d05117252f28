#pragma once
// The lock file that tells other programs a serial device is in use:
// LCK..NAME in the system's lock folder, NAME being the device's path below
// /dev with '/' made '_', holding the PID, the program and the host, one a
// line. Every user may write to that folder, so whatever stands at the lock
// path is only looked at: never followed, never waited for, never written.

#include <sys/types.h>
#include <chrono>
#include <string>

namespace cartsend {

// Names the lock folder instead of /var/lock, for tests and for systems
// that keep their locks elsewhere.
inline constexpr const char* kLockFolderVariable = "CARTSEND_LOCK_DIR";

// A lock that names no live process of this host (empty, not a PID, a PID
// that has ended) is stale, and replaced, once its time is this far off;
// a younger one may be one that its writer has not filled in yet.
inline constexpr std::chrono::seconds kStaleLockAge{5};

// $CARTSEND_LOCK_DIR when set and not empty, else /var/lock.
std::string defaultLockFolder();

// "LCK..ttyUSB0" for /dev/ttyUSB0, "LCK..pts_3" for /dev/pts/3.
std::string lockFileName(const std::string& device);

class DeviceLock {
public:
    DeviceLock() = default;  // holds nothing
    ~DeviceLock() { release(); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;
    DeviceLock(DeviceLock&& other) noexcept;
    DeviceLock& operator=(DeviceLock&& other) noexcept;

    // Takes the lock of the device, given as its real path (links resolved),
    // in the folder. A device that counts as busy throws SerialError with
    // EBUSY: "Device or resource busy: the lock file PATH is held by NAME
    // (pid N)", "... is not a regular file", "... names host H" and the like.
    // Where no lock file can be made (no such folder, no write access), the
    // lock holds nothing and the device is opened all the same.
    static DeviceLock take(const std::string& folder, const std::string& device);

    // Removes the lock file, unless another has taken its place.
    void release();

    // The lock file held; empty when none is.
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    dev_t m_device = 0;  // of the lock file made, to know it again
    ino_t m_inode = 0;
};

}  // namespace cartsend
