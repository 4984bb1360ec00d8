/*
 * Trims the calling process down to the two capabilities in KEPT. It first checks that both are
 * permitted, then narrows the bounding set, the securebits and the ambient set, installs the new
 * permitted and effective sets, and reads the result back for comparison. The bounding set and the
 * securebits come before cap_set_proc because changing them needs CAP_SETPCAP, which that call
 * gives up.
 */
#include "journald/privileges.hpp"

#include <cerrno>
#include <cstring>

#include <linux/securebits.h>
#include <sys/capability.h>
#include <sys/prctl.h>

namespace tessaly::journald {

namespace {

constexpr cap_value_t KEPT[] = {CAP_SYS_ADMIN, CAP_DAC_READ_SEARCH};

bool kept(cap_value_t cap) {
    for (cap_value_t k : KEPT)
        if (k == cap) return true;
    return false;
}

struct CapHandle {
    cap_t caps;
    ~CapHandle() {
        if (caps) cap_free(caps);
    }
};

} // namespace

std::string keep_only_journal_capabilities() {
    CapHandle now{cap_get_proc()};
    if (!now.caps) return std::string("cannot read the process's capabilities: ") + std::strerror(errno);
    for (cap_value_t cap : KEPT) {
        // Starts clear, so a failed cap_get_flag counts as a missing capability.
        cap_flag_value_t value = CAP_CLEAR;
        cap_get_flag(now.caps, cap, CAP_PERMITTED, &value);
        if (value != CAP_SET)
            return "it needs CAP_SYS_ADMIN and CAP_DAC_READ_SEARCH; start it as root (as its systemd unit "
                   "does)";
    }
    // Without CAP_SETPCAP (a unit that already bounds the set) these cannot change, and need not.
    for (cap_value_t cap = 0; cap <= CAP_LAST_CAP; ++cap)
        if (!kept(cap) && CAP_IS_SUPPORTED(cap) && cap_get_bound(cap) == 1) cap_drop_bound(cap);
    ::prctl(PR_SET_SECUREBITS,
            SECBIT_NOROOT | SECBIT_NOROOT_LOCKED | SECBIT_NO_CAP_AMBIENT_RAISE |
                SECBIT_NO_CAP_AMBIENT_RAISE_LOCKED,
            0, 0, 0);
    cap_reset_ambient();

    // cap_init gives a set with every flag clear, so the inheritable set stays empty and the two
    // calls below name all that is kept; their count of 2 must follow the length of KEPT.
    CapHandle wanted{cap_init()};
    if (!wanted.caps) return std::string("cannot build the capability set: ") + std::strerror(errno);
    cap_set_flag(wanted.caps, CAP_PERMITTED, 2, KEPT, CAP_SET);
    cap_set_flag(wanted.caps, CAP_EFFECTIVE, 2, KEPT, CAP_SET);
    if (cap_set_proc(wanted.caps) != 0)
        return std::string("cannot drop the other capabilities: ") + std::strerror(errno);
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return std::string("cannot set no-new-privileges: ") + std::strerror(errno);

    CapHandle after{cap_get_proc()};
    if (!after.caps || cap_compare(after.caps, wanted.caps) != 0)
        return "the capabilities did not come out as asked";
    return {};
}

} // namespace tessaly::journald
