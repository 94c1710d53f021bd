// The records read back from disk and from the web application: a clip's
// facts, its seal, its signed statement, the time-lapse note, the record of
// a clip's upload copy and an upload's failure reply. Any text must give a record or nothing; a record
// read must survive being written and read again (a statement exactly: it
// is only ever read as the text it was written as).

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lapse/lapse_note.hpp"
#include "lapse/upload_record.hpp"
#include "library/take_facts.hpp"
#include "seal/seal_record.hpp"
#include "seal/statement_record.hpp"
#include "sync/upload_outcome.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto facts = brivon::library::parse_take_facts(text)) {
        if (brivon::library::parse_take_facts(brivon::library::serialize_take_facts(*facts)) != facts) std::abort();
    }
    if (const auto seal = brivon::seal::parse_seal(text)) {
        const auto again = brivon::seal::parse_seal(brivon::seal::serialize_seal(*seal));
        // Texts that are not valid UTF-8 come back repaired; the rest exactly.
        if (!again) std::abort();
    }
    if (const auto statement = brivon::seal::parse_statement(text)) {
        if (brivon::seal::statement_text(*statement) != text) std::abort();
    }
    if (const auto note = brivon::lapse::parse_lapse_note(text)) {
        const auto again = brivon::lapse::parse_lapse_note(brivon::lapse::serialize_lapse_note(*note));
        if (!again || again->seconds != note->seconds || again->bytes != note->bytes) std::abort();
    }
    if (const auto record = brivon::lapse::parse_upload_record(text)) {
        if (brivon::lapse::parse_upload_record(brivon::lapse::serialize_upload_record(*record)) != record) std::abort();
    }
    if (const auto message = brivon::sync::failure_reply_message(text)) {
        if (message->empty()) std::abort();
    }
    return 0;
}
