#pragma once

#include <array>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// The calling thread without CAP_SYS_ADMIN, with which root opens a line in exclusive mode, for
// as long as this lives: an open on this thread is refused there as an ordinary user's is, and
// root's other rights stay.
class WithoutSysAdmin {
public:
    WithoutSysAdmin()
    {
        if (::syscall(SYS_capget, &m_header, m_saved.data()) != 0)
            return;
        std::array<__user_cap_data_struct, 2> lowered = m_saved;
        lowered[0].effective &= ~(1U << CAP_SYS_ADMIN);
        m_lowered = ::syscall(SYS_capset, &m_header, lowered.data()) == 0;
    }
    ~WithoutSysAdmin()
    {
        if (m_lowered)
            ::syscall(SYS_capset, &m_header, m_saved.data());
    }
    WithoutSysAdmin(const WithoutSysAdmin &) = delete;
    WithoutSysAdmin &operator=(const WithoutSysAdmin &) = delete;

    bool isLowered() const { return m_lowered; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, 2> m_saved{};
    bool m_lowered = false;
};
