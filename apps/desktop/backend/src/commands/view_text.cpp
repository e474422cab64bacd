// The entry page and card reply texts, written field by field.
//
// Invariants: every writer puts out the keys of the record's JSON conversion in its order, with
// an absent optional as null and a map as an object in key order; a text that is not UTF-8 makes
// the whole reply go through the JSON tree and the serializer's replacing dump, as any other reply
// does, so that a bad byte never costs the reply.
#include "commands/view_text.h"

#include "commands/reply_text.h"
#include "common/time.h"

namespace nemlo_lib::commands::view_text {
namespace {

namespace models = zari::models;

// A separator before every item but the first.
class Separator {
 public:
  // The first call only clears the flag, so three items get two commas and an empty list gets
  // none.
  void operator()(JsonText& out) {
    if (!first_) out.raw(',');
    first_ = false;
  }

 private:
  // Belongs to one array or object. Sharing a Separator between two would put a comma before the
  // second one's first item.
  bool first_ = true;
};

// Writes an array by calling write(out, item) for each item, which may be a function or a lambda.
// Nested lists work because every call has its own Separator; an empty vector gives [].
template <class T, class Write>
void list(JsonText& out, const std::vector<T>& items, Write write) {
  out.raw('[');
  Separator separator;
  for (const T& item : items) {
    separator(out);
    write(out, item);
  }
  out.raw(']');
}

// An empty but present text is written as "", and only an absent one as null.
void text_or_null(JsonText& out, const std::optional<std::string>& text) {
  text ? out.string(*text) : out.null();
}

void integer_or_null(JsonText& out, const std::optional<std::int32_t>& number) {
  number ? out.integer(*number) : out.null();
}

void texts(JsonText& out, const std::vector<std::string>& items) {
  list(out, items, [](JsonText& o, const std::string& text) { o.string(text); });
}

// The map iterates in key order, which fixes the order of the members. A map with "de" absent and
// "en" set to "noun" gives {"de":null,"en":"noun"}: the key stays even without a name.
void names(JsonText& out, const std::map<std::string, std::optional<std::string>>& names) {
  out.raw('{');
  Separator separator;
  for (const auto& [lang, name] : names) {
    separator(out);
    out.string(lang);
    out.raw(':');
    text_or_null(out, name);
  }
  out.raw('}');
}

// Finishes an object that the caller has opened. It begins with a comma, so at least one field
// must already be written, and it adds the closing brace, so the caller must not.
template <class Sound>
void sound_fields(JsonText& out, const Sound& sound) {
  out.raw(",\"voice\":");
  out.string(sound.voice);
  out.raw(",\"key\":");
  out.string(sound.key);
  out.raw(",\"sequence\":");
  out.integer(sound.sequence);
  out.raw(",\"gender\":");
  out.string(sound.gender);
  out.raw(",\"mp3_url\":");
  out.string(sound.mp3_url);
  out.raw('}');
}

// Opens the object and writes the two ids; sound_fields writes the rest and closes it.
void sound(JsonText& out, const models::sound::ZariSound& sound) {
  out.raw("{\"id\":");
  out.integer(sound.id);
  out.raw(",\"pronunciation_id\":");
  out.integer(sound.pronunciation_id);
  sound_fields(out, sound);
}

// Differs from sound() only in the name of the parent id's key, which is why the remaining fields
// are shared.
void inflection_sound(JsonText& out, const models::inflection_sound::ZariInflectionSound& sound) {
  out.raw("{\"id\":");
  out.integer(sound.id);
  out.raw(",\"inflection_pronunciation_id\":");
  out.integer(sound.inflection_pronunciation_id);
  sound_fields(out, sound);
}

// ipa, reading, dialect, accent: the fields both kinds of pronunciation share.
template <class Pronunciation>
void reading_fields(JsonText& out, const Pronunciation& pronunciation) {
  // Starts with a comma like sound_fields, but leaves the object open, since both callers still
  // add the sounds and close it themselves.
  out.raw(",\"ipa\":");
  text_or_null(out, pronunciation.ipa);
  out.raw(",\"reading\":");
  text_or_null(out, pronunciation.reading);
  out.raw(",\"dialect\":");
  text_or_null(out, pronunciation.dialect);
  out.raw(",\"accent\":");
  integer_or_null(out, pronunciation.accent);
}

void pronunciation(JsonText& out, const models::pronunciation::ZariPronunciation& pronunciation) {
  out.raw("{\"id\":");
  out.integer(pronunciation.id);
  out.raw(",\"entry_id\":");
  out.string(pronunciation.entry_id);
  out.raw(",\"homograph\":");
  out.integer(pronunciation.homograph);
  reading_fields(out, pronunciation);
  out.raw(",\"sounds\":");
  list(out, pronunciation.sounds, sound);
  out.raw('}');
}

void inflection_pronunciation(
    JsonText& out,
    const models::inflection_pronunciation::ZariInflectionPronunciation& pronunciation) {
  out.raw("{\"id\":");
  out.integer(pronunciation.id);
  out.raw(",\"inflection_id\":");
  out.integer(pronunciation.inflection_id);
  reading_fields(out, pronunciation);
  out.raw(",\"sounds\":");
  // Needs its own item writer: these sounds name their parent inflection_pronunciation_id, not
  // pronunciation_id.
  list(out, pronunciation.sounds, inflection_sound);
  out.raw('}');
}

void inflection(JsonText& out, const models::inflection::ZariInflection& inflection) {
  out.raw("{\"id\":");
  out.integer(inflection.id);
  out.raw(",\"entry_id\":");
  out.string(inflection.entry_id);
  out.raw(",\"form\":");
  out.string(inflection.form);
  out.raw(",\"text\":");
  out.string(inflection.text);
  out.raw(",\"homograph\":");
  out.integer(inflection.homograph);
  out.raw(",\"polarity\":");
  text_or_null(out, inflection.polarity);
  out.raw(",\"tone\":");
  text_or_null(out, inflection.tone);
  out.raw(",\"pos\":");
  out.string(inflection.pos);
  out.raw(",\"form_translations\":");
  names(out, inflection.form_translations);
  out.raw(",\"form_sequence\":");
  out.integer(inflection.form_sequence);
  out.raw(",\"pronunciations\":");
  list(out, inflection.pronunciations, inflection_pronunciation);
  out.raw('}');
}

void example_sentence(JsonText& out,
                      const models::example_sentence::ZariExampleSentence& sentence) {
  out.raw("{\"id\":");
  out.integer(sentence.id);
  out.raw(",\"example_id\":");
  out.integer(sentence.example_id);
  out.raw(",\"lang\":");
  out.string(sentence.lang);
  out.raw(",\"text\":");
  out.string(sentence.text);
  out.raw('}');
}

void example(JsonText& out, const models::example::ZariExample& example) {
  out.raw("{\"id\":");
  out.integer(example.id);
  out.raw(",\"sense_id\":");
  out.integer(example.sense_id);
  out.raw(",\"sentences\":");
  list(out, example.sentences, example_sentence);
  out.raw('}');
}

void qualifier(JsonText& out, const models::qualifier::ZariQualifier& qualifier) {
  out.raw("{\"id\":");
  out.integer(qualifier.id);
  out.raw(",\"sense_id\":");
  out.integer(qualifier.sense_id);
  out.raw(",\"lang\":");
  out.string(qualifier.lang);
  out.raw(",\"text\":");
  out.string(qualifier.text);
  out.raw('}');
}

void gloss(JsonText& out, const models::gloss::ZariGloss& gloss) {
  out.raw("{\"id\":");
  out.integer(gloss.id);
  out.raw(",\"sense_id\":");
  out.integer(gloss.sense_id);
  out.raw(",\"lang\":");
  out.string(gloss.lang);
  out.raw(",\"text\":");
  out.string(gloss.text);
  out.raw(",\"readings\":");
  texts(out, gloss.readings);
  out.raw('}');
}

void translation(JsonText& out, const models::sense::ZariTranslation& translation) {
  out.raw("{\"qualifier\":");
  // Without a qualifier the key is still written, with null, so the object keeps the same keys in
  // either case.
  translation.qualifier ? qualifier(out, *translation.qualifier) : out.null();
  out.raw(",\"glosses\":");
  list(out, translation.glosses, gloss);
  out.raw('}');
}

void sense(JsonText& out, const models::sense::ZariSense& sense) {
  out.raw("{\"id\":");
  out.integer(sense.id);
  out.raw(",\"entry_id\":");
  out.string(sense.entry_id);
  out.raw(",\"homograph\":");
  out.integer(sense.homograph);
  out.raw(",\"pos\":");
  out.string(sense.pos);
  out.raw(",\"definition\":");
  out.string(sense.definition);
  // The opening brace of the map is part of this text, and its closing brace is part of the text
  // before the examples. The loop is written out because list() makes arrays and names() takes
  // only optional texts as values.
  out.raw(",\"translations\":{");
  Separator separator;
  // The loop variable is called item because the name translation would hide the function called
  // in the body.
  for (const auto& [lang, item] : sense.translations) {
    separator(out);
    out.string(lang);
    out.raw(':');
    translation(out, item);
  }
  out.raw("},\"examples\":");
  list(out, sense.examples, example);
  out.raw(",\"pos_translations\":");
  names(out, sense.pos_translations);
  out.raw('}');
}

void entry(JsonText& out, const models::entry::ZariEntry& entry) {
  out.raw("{\"id\":");
  out.string(entry.id);
  out.raw(",\"lang\":");
  out.string(entry.lang);
  out.raw(",\"headword\":");
  out.string(entry.headword);
  out.raw(",\"card\":");
  // Only the card's id and status go into an entry. An entry with no card attached gets null.
  if (entry.card) {
    out.raw("{\"id\":");
    out.string(entry.card->id);
    out.raw(",\"status\":");
    out.string(entry.card->status);
    out.raw('}');
  } else {
    out.null();
  }
  out.raw(",\"inflections\":");
  list(out, entry.inflections, inflection);
  out.raw(",\"senses\":");
  list(out, entry.senses, sense);
  out.raw(",\"pronunciations\":");
  list(out, entry.pronunciations, pronunciation);
  out.raw('}');
}

void time_or_null(JsonText& out, const std::optional<common::Time>& time) {
  time ? out.string(common::format_rfc3339(*time)) : out.null();
}

// Goes through value(), whose default branch leaves floating-point numbers to the serializer, so
// the digits match its dump: 3.0 stays 3.0 and is not shortened to 3. NaN and infinity become null
// there.
void number_or_null(JsonText& out, const std::optional<double>& number) {
  number ? out.value(Json(*number)) : out.null();
}

}  // namespace

// Writes the page straight from the records, without building a JSON tree. Twenty entries reserve
// 2048 * 21 = 43008 bytes and an empty page 2048; the reservation is no limit, and a longer text
// just grows the string.
std::string entry_page(const sqlite::pagination::Page<models::entry::ZariEntry>& page) {
  try {
    // A page of twenty entries is some tens of kilobytes: one early reservation saves the
    // string's doublings.
    JsonText out(/*ascii=*/true, 2048 * (page.entries.size() + 1));
    out.raw("{\"entries\":");
    list(out, page.entries, entry);
    out.raw(",\"next_page\":");
    // Null when the page names no next one.
    integer_or_null(out, page.next_page);
    out.raw('}');
    return out.take();
  } catch (const InvalidUtf8&) {
    // The partly written text is dropped and the page is converted again from the records, which
    // the writers have left unchanged. reply_text meets the same bad bytes, catches its own
    // InvalidUtf8 and then dumps with replacement.
    return reply_text(sqlite::pagination::page_to_json(page, [](const auto& item) {
      Json json;
      models::entry::to_json(json, item);
      return json;
    }));
  }
}

// Puts the entry's language, headword and lists beside the card's own fields in one flat object.
// The entry is dereferenced without a test, so the card must come with its entry loaded.
std::string card(const models::card::ZariCard& card) {
  try {
    JsonText out(/*ascii=*/true, 4096);
    out.raw("{\"id\":");
    out.string(card.id);
    out.raw(",\"entry_id\":");
    out.string(card.entry_id);
    out.raw(",\"lang\":");
    out.string(card.entry->lang);
    out.raw(",\"headword\":");
    out.string(card.entry->headword);
    out.raw(",\"inflections\":");
    // The inflections, senses and pronunciations go through value() as JSON, not through the entry
    // writers above, so a change to those writers does not reach this reply.
    out.value(card.entry->inflections);
    out.raw(",\"senses\":");
    out.value(card.entry->senses);
    out.raw(",\"pronunciations\":");
    out.value(card.entry->pronunciations);
    out.raw(",\"target_lang\":");
    out.string(card.target_lang);
    out.raw(",\"status\":");
    // The status is converted to its text here, while the short card inside an entry holds a
    // status that is written as it is.
    out.string(models::card::to_text(card.status));
    out.raw(",\"next_review_at\":");
    time_or_null(out, card.next_review_at);
    out.raw(",\"inserted_at\":");
    out.string(common::format_rfc3339(card.inserted_at));
    out.raw(",\"updated_at\":");
    out.string(common::format_rfc3339(card.updated_at));
    out.raw(",\"synced_at\":");
    time_or_null(out, card.synced_at);
    out.raw(",\"notes\":");
    text_or_null(out, card.notes);
    out.raw(",\"accepted_answers\":");
    texts(out, card.accepted_answers);
    out.raw(",\"original_url\":");
    text_or_null(out, card.original_url);
    out.raw(",\"original_page_title\":");
    text_or_null(out, card.original_page_title);
    out.raw(",\"original_sentence\":");
    text_or_null(out, card.original_sentence);
    // Stability and difficulty are optional, and an absent one is written as null, which stays
    // distinct from 0.0.
    out.raw(",\"stability\":");
    number_or_null(out, card.stability);
    out.raw(",\"difficulty\":");
    number_or_null(out, card.difficulty);
    out.raw(",\"last_reviewed_at\":");
    time_or_null(out, card.last_reviewed_at);
    out.raw('}');
    return out.take();
  } catch (const InvalidUtf8&) {
    // Starts over from the card's own JSON conversion. Its keys and their order must match the
    // fields written above, or the reply's shape would depend on whether a text holds a bad byte.
    return reply_text(models::card::to_json(card));
  }
}

}  // namespace nemlo_lib::commands::view_text
