/*
 * Turns the options of a later start into request lines, reads such lines back, and translates
 * outcomes to and from the words of the reply. fromOptions() builds the requests, encode() writes
 * each as a verb and its values separated by single spaces, and decode() accepts just that shape.
 * decode() checks the path and coordinates itself, since a line reaches it as bare text. Both
 * directions share the verb constants, so changing one changes the wire format.
 */
#include "app/ForwardedRequest.h"

#include "platform/core/Numbers.h"

#include <QList>
#include <cmath>

namespace furrowkin {
namespace {

constexpr char showSettingsVerb[] = "show-settings";
constexpr char launchReportVerb[] = "launch-report";
constexpr char petPositionVerb[] = "pet-position";

QByteArray shortest(double value) {
    return QByteArray::fromStdString(formatShortest(value));
}

std::optional<double> finite(const QByteArray& text) {
    const auto value = parseDouble(std::string_view(text.constData(), std::size_t(text.size())));
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

} // namespace

QByteArray ForwardedRequest::encode() const {
    switch (kind) {
    case Kind::showSettings:
        return showSettingsVerb;
    case Kind::launchReport:
        // Encoding turns a space into %20 and a line break into %0A, so "/tmp/my report" travels
        // as "/tmp/my%20report" and decode() still finds two words. The '/' is exempted and stays
        // readable.
        return QByteArray(launchReportVerb) + ' ' + path.toPercentEncoding("/");
    case Kind::petPosition:
        return QByteArray(petPositionVerb) + ' ' + shortest(x) + ' ' + shortest(y);
    }
    return {};
}

std::optional<ForwardedRequest> ForwardedRequest::decode(const QByteArray& line) {
    // Empty words are kept, so a doubled or trailing space changes the count and the line is
    // rejected.
    const QList<QByteArray> words = line.split(' ');
    ForwardedRequest request;
    if (words.size() == 1 && words[0] == showSettingsVerb) {
        request.kind = Kind::showSettings;
        return request;
    }
    if (words.size() == 2 && words[0] == launchReportVerb) {
        request.kind = Kind::launchReport;
        request.path = QByteArray::fromPercentEncoding(words[1]);
        // Tested after decoding, so that a null byte sent as %00 is caught too.
        if (!request.path.startsWith('/') || request.path.contains('\0'))
            return std::nullopt;
        return request;
    }
    if (words.size() == 3 && words[0] == petPositionVerb) {
        const auto x = finite(words[1]);
        const auto y = finite(words[2]);
        if (!x || !y)
            return std::nullopt;
        request.kind = Kind::petPosition;
        request.x = *x;
        request.y = *y;
        return request;
    }
    return std::nullopt;
}

QByteArray ForwardedRequest::answer(Outcome outcome) {
    switch (outcome) {
    case Outcome::done:
        return "ok";
    case Outcome::failed:
        return "failed";
    case Outcome::noPet:
        return "no-pet";
    }
    return "failed";
}

std::optional<ForwardedRequest::Outcome> ForwardedRequest::outcomeOf(const QByteArray& answer) {
    // Compares through answer(), so each word is spelled in one place; a new outcome must join
    // this list to be recognised.
    for (const Outcome outcome : {Outcome::done, Outcome::failed, Outcome::noPet})
        if (answer == ForwardedRequest::answer(outcome))
            return outcome;
    return std::nullopt;
}

std::expected<std::vector<ForwardedRequest>, std::string>
ForwardedRequest::fromOptions(const Options& options, const QByteArray& workingDirectory) {
    // An error return drops what was gathered so far: a valid move followed by an unusable report
    // path yields just the message.
    std::vector<ForwardedRequest> requests;
    if (options.has("--pet-position")) {
        const auto values = options.values("--pet-position", 2);
        const auto x = values ? Options::readNumber((*values)[0]) : std::nullopt;
        const auto y = values ? Options::readNumber((*values)[1]) : std::nullopt;
        if (!x || !y)
            return std::unexpected("--pet-position 需要两个有限的数字（X Y），桌宠没有移动");
        ForwardedRequest move;
        move.kind = Kind::petPosition;
        move.x = *x;
        move.y = *y;
        requests.push_back(move);
    }
    if (options.has("--show-settings"))
        requests.push_back(ForwardedRequest{});
    if (options.has("--launch-report")) {
        const auto value = options.value("--launch-report");
        if (!value || value->empty() || value->find('\0') != std::string::npos)
            return std::unexpected("--launch-report 需要报告文件的路径，没有写入报告");
        QByteArray path = QByteArray::fromStdString(*value);
        if (!path.startsWith('/')) {
            if (!workingDirectory.startsWith('/'))
                return std::unexpected("无法确定当前文件夹，相对的报告路径无从解析，没有写入报告");
            // "/home/u" and "r.json" give "/home/u/r.json", and "/" gives "/r.json" without a
            // doubled slash. A ".." in the path stays as written.
            path = workingDirectory + (workingDirectory.endsWith('/') ? "" : "/") + path;
        }
        ForwardedRequest report;
        report.kind = Kind::launchReport;
        report.path = path;
        requests.push_back(report);
    }
    if (requests.empty())
        requests.push_back(ForwardedRequest{});
    return requests;
}

} // namespace furrowkin
