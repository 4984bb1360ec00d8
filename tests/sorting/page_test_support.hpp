/*
 * Stands in for the user when a page under test opens dialogs. A test queues its replies first;
 * the responder then passes each request to answer(), which takes the front entry of that title's
 * queue. Replies under one title are used in the order queued, and titles do not affect each
 * other.
 */
#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <map>
#include <optional>

#include "main/shell/Dialogs.hpp"

namespace tessaly::test {

// Answers the page's dialogs by title: prompts and choosers from queues of texts (nullopt =
// cancel), questions and previews from queues of yes/no; everything asked is kept in order.
class Answers {
public:
    Answers() : responder_([this](const dialogs::Request& r) { return answer(r); }) {}

    void text(const QString& title, std::optional<QString> value) {
        texts_[title].push_back(std::move(value));
    }
    void yes_no(const QString& title, bool yes) { questions_[title].push_back(yes); }

    const QList<dialogs::Request>& requests() const { return responder_.requests(); }
    // Leaves texts_ and questions_ alone, so replies not yet used carry over.
    void clear() { responder_.clear(); }
    // "Kind|Title|Text" of each request, for compact expectations.
    QStringList log() const {
        QStringList out;
        for (const auto& r : requests())
            out << QString("%1|%2|%3").arg(kind_name(r.kind), r.title, r.text);
        return out;
    }

private:
    static QString kind_name(dialogs::Kind k) {
        switch (k) {
        case dialogs::Kind::Information:
            return "info";
        case dialogs::Kind::Warning:
            return "warning";
        case dialogs::Kind::Error:
            return "error";
        case dialogs::Kind::Question:
            return "question";
        case dialogs::Kind::TextPrompt:
            return "prompt";
        case dialogs::Kind::ChooseFolder:
            return "folder";
        case dialogs::Kind::Preview:
            return "preview";
        default:
            return "other";
        }
    }

    dialogs::Answer answer(const dialogs::Request& r) {
        dialogs::Answer a;
        if (r.kind == dialogs::Kind::Question || r.kind == dialogs::Kind::Preview) {
            auto& q = questions_[r.title];
            // With nothing queued for the title, the Answer keeps its default values and the test
            // goes on without an error.
            if (!q.empty()) {
                a.yes = q.front();
                q.pop_front();
            }
        } else {
            auto& t = texts_[r.title];
            if (!t.empty()) {
                a.text = t.front();
                t.pop_front();
            }
        }
        return a;
    }

    std::map<QString, std::deque<std::optional<QString>>> texts_;
    std::map<QString, std::deque<bool>> questions_;
    // Declared last because its callback reaches texts_ and questions_ through this: members are
    // built in declaration order and destroyed in reverse, so both maps outlive the responder.
    dialogs::ScopedResponder responder_;
};

} // namespace tessaly::test
