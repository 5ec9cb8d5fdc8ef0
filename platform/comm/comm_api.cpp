// The Windows-style calls: handle bookkeeping, the thread's last error and system texts.
// Each call hands its work to the CommDevice behind the handle.
#include "platform/comm_api.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "device_registry.h"
#include "platform/comm_device.h"
#include "port_names.h"
#include "termios_device.h"

namespace {

// Successful calls do not clear the code, so it is meaningful only right after a failure; the one
// exception is a short write, where WriteFile sets it while returning TRUE.
thread_local DWORD last_error = 0;

struct HandleObject {
    std::shared_ptr<platform::CommDevice> device;
};

// Only handles in this set are live, so a stale or made-up handle fails with EBADF
// instead of reaching freed memory.
std::mutex handles_mutex;
std::set<HandleObject*> handles;

// The handle is only compared as a pointer until it is found in the set. The shared_ptr is copied
// under the lock, so the device outlives a CloseHandle from another thread that happens during a
// call.
std::shared_ptr<platform::CommDevice> device_of(HANDLE handle) {
    std::lock_guard<std::mutex> lock(handles_mutex);
    const auto found = handles.find(static_cast<HandleObject*>(handle));
    return found == handles.end() ? nullptr : (*found)->device;
}

// Runs `op` on the handle's device and turns its errno result into the BOOL convention.
template <typename Op>
BOOL with_device(HANDLE handle, Op op) {
    const auto device = device_of(handle);
    if (!device) {
        SetLastError(EBADF);
        return FALSE;
    }
    // The lock is already released here, so a read that blocks does not hold up calls on other
    // handles.
    const uint32_t error = op(*device);
    if (error != 0) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

}  // namespace

DWORD GetLastError() {
    return last_error;
}

void SetLastError(DWORD code) {
    last_error = code;
}

// A registered device wins over a port path of the same name. The access, sharing, security,
// attribute and template arguments are ignored, and dispositions other than OPEN_EXISTING are
// refused with EINVAL.
HANDLE CreateFileA(LPCSTR file_name, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD,
                   HANDLE) {
    if (file_name == nullptr || disposition != OPEN_EXISTING) {
        SetLastError(EINVAL);
        return INVALID_HANDLE_VALUE;
    }
    const std::string com_name = platform::com_name_of(file_name);
    std::shared_ptr<platform::CommDevice> device = platform::find_comm_device(com_name);
    uint32_t error = 0;
    if (device) {
        error = device->open();
    } else {
        const std::string path = platform::com_device_path(com_name, std::getenv("COMPORT_DIR"));
        if (path.empty()) {
            error = ENOENT;
        } else {
            device = platform::open_termios_device(path, error);
        }
    }
    // A null device with no error code still counts as a failure and becomes ENOENT, so a failed
    // open does not report code 0.
    if (error != 0 || !device) {
        SetLastError(error != 0 ? error : ENOENT);
        return INVALID_HANDLE_VALUE;
    }
    auto* object = new HandleObject{std::move(device)};
    std::lock_guard<std::mutex> lock(handles_mutex);
    handles.insert(object);
    return object;
}

BOOL CloseHandle(HANDLE handle) {
    const auto device = device_of(handle);
    if (!device) {
        SetLastError(EBADF);
        return FALSE;
    }
    // When the device reports an error on closing, the handle stays in the set, so the caller can
    // try again. On success the local shared_ptr keeps the device alive until this function
    // returns.
    const uint32_t error = device->close();
    if (error != 0) {
        SetLastError(error);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(handles_mutex);
    auto* object = static_cast<HandleObject*>(handle);
    handles.erase(object);
    delete object;
    return TRUE;
}

BOOL GetCommState(HANDLE handle, LPDCB dcb) {
    if (dcb == nullptr) {
        SetLastError(EINVAL);
        return FALSE;
    }
    return with_device(handle, [&](platform::CommDevice& d) { return d.get_state(*dcb); });
}

BOOL SetCommState(HANDLE handle, LPDCB dcb) {
    if (dcb == nullptr) {
        SetLastError(EINVAL);
        return FALSE;
    }
    return with_device(handle, [&](platform::CommDevice& d) { return d.set_state(*dcb); });
}

BOOL GetCommTimeouts(HANDLE handle, LPCOMMTIMEOUTS timeouts) {
    if (timeouts == nullptr) {
        SetLastError(EINVAL);
        return FALSE;
    }
    return with_device(handle, [&](platform::CommDevice& d) { return d.get_timeouts(*timeouts); });
}

BOOL SetCommTimeouts(HANDLE handle, LPCOMMTIMEOUTS timeouts) {
    if (timeouts == nullptr) {
        SetLastError(EINVAL);
        return FALSE;
    }
    return with_device(handle, [&](platform::CommDevice& d) { return d.set_timeouts(*timeouts); });
}

BOOL PurgeComm(HANDLE handle, DWORD flags) {
    return with_device(handle, [&](platform::CommDevice& d) { return d.purge(flags); });
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped) {
    if (read != nullptr) {
        *read = 0;
    }
    if ((buffer == nullptr && count != 0) || overlapped != nullptr) {
        SetLastError(EINVAL);
        return FALSE;
    }
    uint32_t got = 0;
    const BOOL ok = with_device(handle, [&](platform::CommDevice& d) {
        return count == 0 ? 0u : d.read(buffer, count, got);
    });
    // Stored on failure too, so a count the device set before its error is not lost.
    if (read != nullptr) {
        *read = got;
    }
    return ok;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD count, LPDWORD written,
               LPOVERLAPPED overlapped) {
    if (written != nullptr) {
        *written = 0;
    }
    if ((buffer == nullptr && count != 0) || overlapped != nullptr) {
        SetLastError(EINVAL);
        return FALSE;
    }
    uint32_t sent = 0;
    const BOOL ok = with_device(handle, [&](platform::CommDevice& d) {
        return count == 0 ? 0u : d.write(buffer, count, sent);
    });
    if (written != nullptr) {
        *written = sent;
    }
    // A write that its time-out cut short succeeds, as on Windows; the error code still
    // tells a caller why bytes are missing.
    if (ok && sent < count) {
        // For example, 4 of 10 bytes sent gives TRUE, a written count of 4 and ETIMEDOUT.
        SetLastError(ETIMEDOUT);
    }
    return ok;
}

BOOL ClearCommError(HANDLE handle, LPDWORD errors, LPCOMSTAT stat) {
    uint32_t flags = 0;
    COMSTAT local{};
    // The device fills locals, so the caller's variables stay untouched when the call fails, and
    // either pointer may be null.
    const BOOL ok =
        with_device(handle, [&](platform::CommDevice& d) { return d.clear_error(flags, local); });
    if (ok) {
        if (errors != nullptr) {
            *errors = flags;
        }
        if (stat != nullptr) {
            *stat = local;
        }
    }
    return ok;
}

BOOL GetCommProperties(HANDLE handle, LPCOMMPROP properties) {
    if (properties == nullptr) {
        SetLastError(EINVAL);
        return FALSE;
    }
    return with_device(handle,
                       [&](platform::CommDevice& d) { return d.get_properties(*properties); });
}

BOOL EscapeCommFunction(HANDLE handle, DWORD function) {
    return with_device(handle, [&](platform::CommDevice& d) { return d.escape(function); });
}

BOOL GetCommModemStatus(HANDLE handle, LPDWORD status) {
    if (status == nullptr) {
        SetLastError(EINVAL);
        return FALSE;
    }
    uint32_t bits = 0;
    const BOOL ok =
        with_device(handle, [&](platform::CommDevice& d) { return d.modem_status(bits); });
    if (ok) {
        *status = bits;
    }
    return ok;
}

BOOL GetCommConfig(HANDLE handle, LPCOMMCONFIG config, LPDWORD size) {
    if (size == nullptr) {
        SetLastError(EINVAL);
        return FALSE;
    }
    // Both a null config and a short size store the needed size and fail with ENOBUFS, so a caller
    // can ask for the size first and then call again with a large enough buffer.
    if (config == nullptr || *size < sizeof(COMMCONFIG)) {
        *size = sizeof(COMMCONFIG);
        SetLastError(ENOBUFS);
        return FALSE;
    }
    const BOOL ok =
        with_device(handle, [&](platform::CommDevice& d) { return d.get_config(*config); });
    if (ok) {
        *size = sizeof(COMMCONFIG);
    }
    return ok;
}

BOOL SetCommConfig(HANDLE handle, LPCOMMCONFIG config, DWORD size) {
    if (config == nullptr || size < sizeof(COMMCONFIG)) {
        SetLastError(EINVAL);
        return FALSE;
    }
    return with_device(handle, [&](platform::CommDevice& d) { return d.set_config(*config); });
}

// Message ids are taken as errno values, matching what the calls above store as the last error.
// The returned length leaves out the terminator, and 0 means failure.
DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD message_id, DWORD, LPSTR buffer, DWORD size,
                     va_list*) {
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr) {
        SetLastError(EINVAL);
        return 0;
    }
    char scratch[256];
    // This is the GNU strerror_r, whose returned pointer may be a constant string instead of
    // scratch, so the code below reads only text.
    const char* text = strerror_r(static_cast<int>(message_id), scratch, sizeof scratch);
    const size_t length = std::strlen(text);
    // With this flag, buffer is really the address of a char pointer that receives a malloc copy,
    // and size is not looked at. The caller releases the copy with LocalFree.
    if ((flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0) {
        char* copy = static_cast<char*>(std::malloc(length + 1));
        if (copy == nullptr) {
            SetLastError(ENOMEM);
            return 0;
        }
        std::memcpy(copy, text, length + 1);
        *reinterpret_cast<char**>(buffer) = copy;
    } else {
        // The terminator needs room too: a 10-character text fits in 11 bytes but not in 10.
        if (length + 1 > size) {
            SetLastError(ENOBUFS);
            return 0;
        }
        std::memcpy(buffer, text, length + 1);
    }
    return static_cast<DWORD>(length);
}

// Null is the success result, and freeing a null pointer does nothing.
HLOCAL LocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}
