// What a call that may fail came to, told one way in every layer above the audio library: the kind of
// failure, the code the system or the sound server gave, and the text a user reads. Marked [[nodiscard]]
// and built with -Werror=unused-result, so that a result dropped on the floor does not compile.
#pragma once

#include <QString>

#include <utility>

namespace ruvo {

class [[nodiscard]] Result {
public:
    enum class Kind {
        Done,        // nothing went wrong
        Warning,     // done, with something the user should know (a folder that could not be synced)
        System,      // the system refused: code is errno
        SoundServer, // the sound server refused or is away: code is its own
        Refused,     // Ruvo's own state does not take it now, or the input is out of range: code is the reason
    };

    Result() = default; // done
    static Result warning(QString text) { return {Kind::Warning, 0, std::move(text)}; }
    static Result system(int error, QString text) { return {Kind::System, error, std::move(text)}; }
    static Result soundServer(int code, QString text) { return {Kind::SoundServer, code, std::move(text)}; }
    // `reason`: the caller's own code for why, for those that answer by name (the bus).
    static Result refused(QString text, int reason = 0) { return {Kind::Refused, reason, std::move(text)}; }

    // Done, with or without a warning.
    bool ok() const { return kind_ == Kind::Done || kind_ == Kind::Warning; }
    Kind kind() const { return kind_; }
    int code() const { return code_; }
    // What the user reads; empty when done without a warning.
    const QString &text() const { return text_; }

private:
    Result(Kind kind, int code, QString text) : kind_(kind), code_(code), text_(std::move(text)) {}

    Kind kind_ = Kind::Done;
    int code_ = 0;
    QString text_;
};

} // namespace ruvo
