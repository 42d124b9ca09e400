#pragma once

#include "app/ForwardedRequest.h"

#include <QString>
#include <functional>

namespace furrowkin {

class AppDelegate;

/// Carries out in the running pet what a later start of the program handed to it (see
/// SingleInstance): present the settings window, move the pet, write the launch report.
class ForwardedRequestHandler final {
public:
    /// `writeLaunchReport` writes the launch report to a path and says whether the file
    /// on disk now holds it.
    ForwardedRequestHandler(AppDelegate& app, std::function<bool(const QString&)> writeLaunchReport)
        : m_app(app), m_writeLaunchReport(std::move(writeLaunchReport)) {}

    ForwardedRequestHandler(const ForwardedRequestHandler&) = delete;
    ForwardedRequestHandler& operator=(const ForwardedRequestHandler&) = delete;

    /// Present the settings window (the pet comes back too), move the pet (none before
    /// the setup made one), or write the launch report now, done only when the file on
    /// disk holds the report. Nothing is done while the launch has not made the session.
    ForwardedRequest::Outcome handle(const ForwardedRequest& request);

private:
    AppDelegate& m_app;
    std::function<bool(const QString&)> m_writeLaunchReport;
};

} // namespace furrowkin
