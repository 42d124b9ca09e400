#include "app/ForwardedRequestHandler.h"

#include "app/AppDelegate.h"
#include "app/PetWindow.h"

#include <QFile>

namespace furrowkin {

ForwardedRequest::Outcome ForwardedRequestHandler::handle(const ForwardedRequest& request) {
    using Outcome = ForwardedRequest::Outcome;
    if (!m_app.hasSession())
        return Outcome::failed; // still launching
    switch (request.kind) {
    case ForwardedRequest::Kind::showSettings:
        // The user started the program again because nothing of it can be seen: the
        // pet comes back too, then the settings window above it.
        m_app.reopen();
        return Outcome::done;
    case ForwardedRequest::Kind::petPosition:
        if (!m_app.window())
            return Outcome::noPet;
        // The same reading of x and y as at the start.
        AppDelegate::placeWindow(*m_app.window(), request.x, request.y);
        return Outcome::done;
    case ForwardedRequest::Kind::launchReport: {
        // The writer reads what it wrote back from the disk before it reports success.
        const QString path = QFile::decodeName(request.path);
        return m_writeLaunchReport(path) ? Outcome::done : Outcome::failed;
    }
    }
    return Outcome::failed;
}

} // namespace furrowkin
