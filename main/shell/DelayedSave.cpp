#include "main/shell/DelayedSave.hpp"

#include <QGuiApplication>
#include <QTimer>

namespace tessaly {

DelayedSave::DelayedSave(std::function<void()> save, int delay_ms)
    : save_(std::move(save)), timer_(std::make_unique<QTimer>()) {
    timer_->setObjectName(QStringLiteral("delayedSaveTimer"));
    timer_->setSingleShot(true);
    timer_->setInterval(delay_ms);
    QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] {
        if (save_) save_();
    });
    // The session is ending (logout, shutdown): the process may not live to see the delay run out.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QObject::connect(gui, &QGuiApplication::commitDataRequest, timer_.get(), [this] { flush(); });
}

DelayedSave::~DelayedSave() {
    // A change made just before the owner goes (the program ends) is not lost with the timer.
    flush();
}

void DelayedSave::schedule() {
    timer_->start();
}

bool DelayedSave::flush() {
    if (!timer_->isActive()) return false;
    timer_->stop();
    if (save_) save_();
    return true;
}

void DelayedSave::cancel() {
    timer_->stop();
}

bool DelayedSave::pending() const {
    return timer_->isActive();
}

} // namespace tessaly
