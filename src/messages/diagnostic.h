// A failure as a value: what went wrong (a catalogue message and the
// values its placeholders read), and a result that holds either a value
// or that failure. An operation returns a Result and its caller passes a
// failure up unchanged; only the console turns one into printed text and
// the run's status.
#pragma once

#include "messages/message_ids.h"

#include <array>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

struct Diagnostic {
    MessageId id = KVERR_NONE;
    std::optional<std::string> file; // nullopt: the message names no file
    int line = 0;
    int column = 0;
    std::array<std::string, 4> data{};
    // Set for a failure that a lower layer has already stored as the last
    // error and logged; reporting it again logs nothing.
    bool reported = false;
    // Set for a failure whose messages have been printed already (a patch
    // file's errors, one by one; a search's "No matches found."): ending
    // the run prints nothing more.
    bool printed = false;

    // A message about `file` (nullopt for none), with up to four values.
    static Diagnostic of(MessageId id, std::optional<std::string> file = std::nullopt,
                         std::array<std::string, 4> data = {}) {
        Diagnostic d;
        d.id = id;
        d.file = std::move(file);
        d.data = std::move(data);
        return d;
    }
    // A failure that has been printed and logged where it happened.
    static Diagnostic alreadyPrinted(MessageId id) {
        Diagnostic d = of(id);
        d.reported = true;
        d.printed = true;
        return d;
    }
    // A message about line `line`, column `column` of `file`.
    static Diagnostic at(MessageId id, std::string file, int line, int column,
                         std::array<std::string, 4> data = {}) {
        Diagnostic d = of(id, std::move(file), std::move(data));
        d.line = line;
        d.column = column;
        return d;
    }
};

// The value of a successful operation or the Diagnostic of a failed one.
// It must be looked at: a result dropped on the floor is a build error.
template <typename T> class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Diagnostic failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    [[nodiscard]] bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The value; only for a result that is ok().
    [[nodiscard]] T& value() & { return std::get<0>(state_); }
    [[nodiscard]] const T& value() const& { return std::get<0>(state_); }
    [[nodiscard]] T&& value() && { return std::get<0>(std::move(state_)); }
    // The failure; only for a result that is not ok().
    [[nodiscard]] const Diagnostic& diagnostic() const { return std::get<1>(state_); }

  private:
    std::variant<T, Diagnostic> state_;
};

// The result of an operation that has no value besides succeeding.
template <> class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Diagnostic failure) : failure_(std::move(failure)) {}

    [[nodiscard]] bool ok() const { return !failure_.has_value(); }
    explicit operator bool() const { return ok(); }
    [[nodiscard]] const Diagnostic& diagnostic() const { return *failure_; }

  private:
    std::optional<Diagnostic> failure_;
};

using Status = Result<void>;
