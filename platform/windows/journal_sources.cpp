// On Windows the journal runs in the program with administrator rights; there is no service to
// connect to and no fallback watcher.
#include "platform/journal_sources.hpp"

namespace tessaly::platform {

bool journal_service_supported() {
    return false;
}

std::string default_journal_socket() {
    return {};
}

ServiceAttempt connect_journal_service(const std::string&) {
    return {ServiceAttempt::Outcome::Failed, nullptr, "there is no journal service on this system"};
}

HomeWatch watch_home_folder(const std::string&, FolderFilter, std::stop_token) {
    return {nullptr, "the home folder is not watched on this system"};
}

} // namespace tessaly::platform
