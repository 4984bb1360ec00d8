#include "back_function/renaming/rename_moves.hpp"

#include <cstdio>
#include <deque>
#include <optional>
#include <random>
#include <unordered_map>

#include "back_function/common/file_name.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/runs/run_recorder.hpp"

namespace tessaly::renaming {
namespace fs = std::filesystem;

namespace {

class MoveRun {
public:
    MoveRun(const fs::path& dir, const std::vector<PlannedMove>& moves, const RenameFile& rename,
            runs::RunRecorder* recorder, const MoveEvents& events)
        : dir_(dir), moves_(moves), rename_(rename), recorder_(recorder), events_(events), at_(moves.size()),
          done_(moves.size(), false) {
        for (std::size_t i = 0; i < moves.size(); ++i) {
            at_[i] = moves[i].from;
            holder_[moves[i].from] = i;
            waiting_for_[moves[i].to] = i;
        }
        for (std::size_t i = 0; i < moves.size(); ++i)
            if (!holder_.count(moves[i].to)) ready_.push_back(i);
    }

    bool run(const std::stop_token& stop) {
        for (;;) {
            while (!ready_.empty()) {
                if (temporaries_ == 0 && stop.stop_requested()) return stopped();
                const std::size_t i = ready_.front();
                ready_.pop_front();
                if (!done_[i]) finish(i);
            }
            const auto open = first_open();
            if (!open) break;
            if (stop.stop_requested()) return stopped();
            open_cycle(*open);
        }
        // A file left at a temporary name: the file its new name waited for could not leave it.
        for (std::size_t i = 0; i < moves_.size(); ++i)
            if (!done_[i]) rescue(i, "its new name '" + moves_[i].to + "' is still taken");
        return false;
    }

private:
    std::error_code step(const std::string& from, const std::string& to) {
        const fs::path source = dir_ / common::to_path(from), target = dir_ / common::to_path(to);
        return runs::record_operation(recorder_, runs::OperationKind::Rename, common::to_utf8(source),
                                      common::to_utf8(target), [&] { return rename_(source, target); });
    }

    // The file of move `i` left its own name: the move waiting for that name may go.
    void left_own_name(std::size_t i) {
        holder_.erase(moves_[i].from);
        if (const auto it = waiting_for_.find(moves_[i].from); it != waiting_for_.end() && !done_[it->second])
            ready_.push_back(it->second);
    }

    void finish(std::size_t i) {
        const bool from_temporary = at_[i] != moves_[i].from;
        if (const auto ec = step(at_[i], moves_[i].to)) {
            if (from_temporary)
                rescue(i, ec.message());
            else
                fail_from(i, ec.message());
            return;
        }
        done_[i] = true;
        if (from_temporary)
            --temporaries_;
        else
            left_own_name(i);
        events_.renamed(moves_[i]);
    }

    // Move `i` failed with its file at its own name; the moves waiting for that name fail too.
    void fail_from(std::size_t i, std::string detail) {
        for (std::optional<std::size_t> next = i; next;) {
            const std::size_t k = *next;
            next.reset();
            if (at_[k] != moves_[k].from) { // it opened its cycle: its own name is free again
                rescue(k, detail);
                return;
            }
            done_[k] = true;
            events_.failed(moves_[k], detail, moves_[k].from);
            if (const auto it = waiting_for_.find(moves_[k].from);
                it != waiting_for_.end() && !done_[it->second]) {
                next = it->second;
                detail = "its new name '" + moves_[k].from + "' is still taken";
            }
        }
    }

    // The file of move `i` is at a temporary name and cannot reach its new one: back to its own
    // name, else to the first free numbered form of the new one; only when all fail does it stay.
    void rescue(std::size_t i, const std::string& detail) {
        done_[i] = true;
        --temporaries_;
        std::vector<std::string> places{moves_[i].from};
        const auto [base, ext] = common::split_name(moves_[i].to);
        for (int n = 1; n <= 100; ++n)
            places.push_back(base + "_" + std::to_string(n) + ext);
        for (const auto& place : places) {
            if (!step(at_[i], place)) {
                events_.failed(moves_[i], detail + "; the file is now '" + place + "'", place);
                return;
            }
        }
        events_.failed(moves_[i], detail + "; the file is kept as '" + at_[i] + "'", at_[i]);
    }

    std::optional<std::size_t> first_open() const {
        for (std::size_t i = 0; i < moves_.size(); ++i)
            if (!done_[i] && at_[i] == moves_[i].from) return i;
        return std::nullopt;
    }

    // Every open move waits on another: they form cycles. One file steps aside to open its cycle.
    void open_cycle(std::size_t i) {
        std::random_device random;
        std::error_code ec;
        for (int attempt = 0; attempt < 8; ++attempt) {
            char hex[17];
            std::snprintf(hex, sizeof hex, "%08x%08x", random(), random());
            const std::string temporary = std::string(TEMPORARY_PREFIX) + hex;
            ec = step(moves_[i].from, temporary);
            if (!ec) {
                at_[i] = temporary;
                ++temporaries_;
                left_own_name(i);
                return;
            }
            if (ec != std::errc::file_exists) break;
        }
        fail_from(i, "it could not step aside to a temporary name: " + ec.message());
    }

    bool stopped() {
        for (std::size_t i = 0; i < moves_.size(); ++i)
            if (!done_[i] && events_.not_done) events_.not_done(moves_[i]);
        return true;
    }

    const fs::path& dir_;
    const std::vector<PlannedMove>& moves_;
    const RenameFile& rename_;
    runs::RunRecorder* recorder_;
    const MoveEvents& events_;
    std::vector<std::string> at_; // where each move's file is now
    std::vector<bool> done_;
    std::unordered_map<std::string, std::size_t> holder_;      // own name -> move whose file still holds it
    std::unordered_map<std::string, std::size_t> waiting_for_; // new name -> the move that wants it
    std::deque<std::size_t> ready_;
    int temporaries_ = 0;
};

} // namespace

bool carry_out_moves(const fs::path& dir, const std::vector<PlannedMove>& moves, const RenameFile& rename,
                     runs::RunRecorder* recorder, const std::stop_token& stop, const MoveEvents& events) {
    return MoveRun(dir, moves, rename, recorder, events).run(stop);
}

} // namespace tessaly::renaming
