#pragma once

#include "app/Options.h"

#include <QByteArray>
#include <QString>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace furrowkin {

/// What a later start asks of the running instance, and how it goes on the wire: one
/// line of text per request, a path percent-encoded so that any file name fits a line.
struct ForwardedRequest {
    enum class Kind {
        showSettings, ///< present the settings window ("show-settings")
        launchReport, ///< write the launch report now to an absolute path ("launch-report")
        petPosition,  ///< move the pet's top-left corner to x, y ("pet-position")
    };
    /// What the running instance made of a request; its answer on the wire.
    enum class Outcome {
        done,   ///< "ok"
        failed, ///< "failed": it tried and could not (the report was not written)
        noPet,  ///< "no-pet": there is no pet to move yet (the first-use setup is open)
    };

    Kind kind = Kind::showSettings;
    /// launchReport: the report's absolute path, as the later start resolved it.
    QByteArray path;
    /// petPosition: finite coordinates.
    double x = 0;
    double y = 0;

    /// The request line, without its line end.
    QByteArray encode() const;
    /// The request of a line (without its line end); none for anything else, a relative
    /// report path and unreadable or non-finite coordinates included.
    static std::optional<ForwardedRequest> decode(const QByteArray& line);

    static QByteArray answer(Outcome outcome);
    static std::optional<Outcome> outcomeOf(const QByteArray& answer);

    /// The requests of a later start's command line, in the order they are carried out:
    /// "--pet-position X Y", "--show-settings", then "--launch-report PATH" (last, so the
    /// report describes the state after the others). A start without any of them asks
    /// for the settings window. A relative report path is resolved against
    /// `workingDirectory` here, in the process that was given it. An option whose value
    /// is missing or unusable gives the message to show instead.
    static std::expected<std::vector<ForwardedRequest>, std::string>
    fromOptions(const Options& options, const QByteArray& workingDirectory);
};

} // namespace furrowkin
