// The edict reader. A line is "HEADWORD [READING] /field/field/.../"; a field may open with
// parenthesised tags: parts of speech ("(n,vs)"), a sense number ("(2)"), usage and field tags
// ("(uk)", "(comp)"), and a field "(P)" alone marks a common word. A numbered field starts a new
// sense; a sense without its own part of speech keeps the previous one, as the file intends.
#include "edict.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "japanese_forms.h"
#include "source_ids.h"
#include "zari/models/form.h"
#include "zari/models/pos.h"

namespace nemlo::dictionary {
namespace {

namespace wire = darurored::api::types;

// Turns an EUC-JP edict file into Japanese wire entries. read_edict converts the text to UTF-8,
// has parse_line split each line into a headword, a reading and sense drafts, and gathers lines
// that belong together; make_entry builds the wire entries only when all lines are in.
// parse_edict_line takes the same path for a single line, without gathering. Ids are made by
// name_uuid from text keys that hold the headword, the reading and positions within the entry, so
// the order of senses, glosses and inflections is part of their identity.
constexpr std::string_view kPlainPosCodes[] = {
    "n",   "n-adv", "n-t",     "n-suf", "n-pref", "n-pr",   "pn",  "adv", "adv-to",
    "aux", "aux-v", "aux-adj", "conj",  "cop",    "cop-da", "ctr", "exp"};
constexpr std::string_view kMorePosCodes[] = {"int", "num", "pref", "prt", "suf",
                                              "unc", "vi",  "vt",   "vs",  "vz"};

constexpr std::string_view kUsageTags[] = {
    "uk",    "col",    "hon",     "hum",      "pol",     "sl",     "derog",  "abbr",  "arch",
    "obs",   "obsc",   "id",      "yoji",     "proverb", "on-mim", "vulg",   "X",     "male",
    "fem",   "fam",    "poet",    "chn",      "joc",     "rare",   "sens",   "ok",    "io",
    "iK",    "ik",     "oK",      "ateji",    "gikun",   "comp",   "MA",     "Buddh", "Shinto",
    "math",  "ling",   "food",    "physics",  "med",     "biol",   "bot",    "zool",  "chem",
    "geom",  "astron", "anat",    "law",      "music",   "sports", "shogi",  "sumo",  "baseb",
    "mahj",  "econ",   "engr",    "finc",     "geol",    "mil",    "archit", "bus",   "Christn",
    "gramm", "m-sl",   "male-sl", "aphorism", "quote",   "work"};

bool is_pos_code(std::string_view code) {
  if (std::ranges::find(kPlainPosCodes, code) != std::end(kPlainPosCodes) ||
      std::ranges::find(kMorePosCodes, code) != std::end(kMorePosCodes)) {
    return true;
  }
  // Adjective and verb classes: adj-i, adj-na, ..., v1, v5r, v2d-s, vs-i, vk, ...
  if (code.starts_with("adj-")) return code.size() > 4;
  // Verb classes are recognised by shape: "v5r" by its digit, "vs-i" by its prefix. "vulg" fits
  // neither, so take_tags can still accept it as a usage tag.
  if (code.size() >= 2 && code[0] == 'v') {
    return std::isdigit(static_cast<unsigned char>(code[1])) || code.starts_with("vs-") ||
           code == "vk" || code == "vn" || code == "vr";
  }
  return false;
}

bool is_usage_tag(std::string_view tag) {
  if (!tag.empty() && tag.back() == ':') return true;  // a dialect: "(ksb:)"
  return std::ranges::find(kUsageTags, tag) != std::end(kUsageTags);
}

// Keeps empty pieces and returns at least one piece, even for empty text. The pieces are views
// into the text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t at = text.find(separator); at != std::string_view::npos;
       at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

struct FieldTags {
  std::vector<std::string> pos;
  std::vector<std::string> usage;
  // Only records that a sense number was present; its value is dropped, since senses are numbered
  // by their position.
  bool numbered = false;
};

// Removes the leading tags of a field; what is left is the gloss.
FieldTags take_tags(std::string_view& field) {
  // Takes one group per round: "(n,vs) (2) (uk) to run" yields the pos codes n and vs, sets
  // numbered, adds the usage tag uk and leaves "to run" in the field.
  FieldTags tags;
  while (field.starts_with('(')) {
    std::size_t close = field.find(')');
    if (close == std::string_view::npos) break;
    std::string_view inner = field.substr(1, close - 1);
    std::vector<std::string_view> codes = split(inner, ',');
    // A group is taken only if all its codes are of one kind. "(n,uk)" mixes two, so it ends the
    // loop and stays in the gloss.
    bool all_pos = std::all_of(codes.begin(), codes.end(), is_pos_code);
    // The test for emptiness is needed because all_of is true for an empty range: without it "()"
    // would pass as a sense number.
    bool number = !inner.empty() && std::all_of(inner.begin(), inner.end(), [](char c) {
      return std::isdigit(static_cast<unsigned char>(c));
    });
    if (all_pos) {
      for (auto code : codes) tags.pos.emplace_back(code);
    } else if (number) {
      tags.numbered = true;
    } else if (std::all_of(codes.begin(), codes.end(), is_usage_tag)) {
      for (auto code : codes) tags.usage.emplace_back(code);
    } else {
      break;  // "(a) little": the parenthesis belongs to the gloss
    }
    field.remove_prefix(close + 1);
    while (field.starts_with(' ')) field.remove_prefix(1);
  }
  return tags;
}

bool has(const std::set<std::string>& kinds, const char* kind) {
  return kinds.contains(kind);
}

// The Japanese name of a sense's parts of speech, as the part-of-speech tables know them.
std::string japanese_pos_name(const std::vector<std::string>& codes) {
  // The set answers which kinds occur together, whatever their order; first remembers the earliest
  // kind for when no combination applies.
  std::set<std::string> kinds;
  std::string first;
  auto add = [&](const char* kind) {
    if (first.empty()) first = kind;
    kinds.insert(kind);
  };
  for (const std::string& code : codes) {
    // The order of these tests matters: "n-pr" must come before the "n-" prefix, and "vs" before
    // the general verb test, or the broader name would win. Codes such as "vi", "vt" and "adj-no"
    // add no kind.
    if (code == "n-pr")
      add("固有名詞");
    else if (code == "n" || code.starts_with("n-"))
      add("名詞");
    else if (code == "adj-i" || code == "adj-ix")
      add("形容詞");
    else if (code == "adj-na")
      add("形容動詞");
    else if (code == "adj-pn")
      add("連体詞");
    else if (code == "adv" || code == "adv-to")
      add("副詞");
    else if (code.starts_with("aux"))
      add("助動詞");
    else if (code == "conj")
      add("接続詞");
    else if (code == "int")
      add("感動詞");
    else if (code == "prt")
      add("助詞");
    else if (code == "suf")
      add("接尾辞");
    else if (code == "pref")
      add("接頭辞");
    else if (code == "pn")
      add("代名詞");
    else if (code == "num")
      add("数詞");
    else if (code == "ctr")
      add("助数詞");
    else if (code == "exp")
      add("表現");
    else if (code == "vs" || code.starts_with("vs-"))
      add("する動詞");
    else if (code[0] == 'v' && code != "vi" && code != "vt")
      add("動詞");
  }
  bool noun = has(kinds, "名詞"), na = has(kinds, "形容動詞"), suru = has(kinds, "する動詞"),
       adverb = has(kinds, "副詞");
  // The threefold name is tested before the pairs it contains. {n, vs} gives "名詞・する動詞", while vs
  // without a partner becomes plain "動詞". With no known kind, as for {vi}, the raw code itself is
  // returned.
  if (noun && na && suru) return "名詞・形容動詞・する動詞";
  if (noun && na) return "名詞・形容動詞";
  if (noun && suru) return "名詞・する動詞";
  if (noun && adverb) return "名詞・副詞";
  if (adverb && na) return "副詞・形容動詞";
  if (adverb && suru) return "副詞・する動詞";
  if (first == "する動詞") return "動詞";
  if (!first.empty()) return first;
  return codes.empty() ? "" : codes.front();
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

// Holds a sense as the file states it. It becomes a wire sense only after gathering, because the
// ids depend on its final index in the entry.
struct SenseDraft {
  std::vector<std::string> pos;
  std::vector<std::string> usage;
  std::vector<std::string> glosses;
};

wire::DictionarySense make_sense(const SenseDraft& draft, const std::string& entry_key,
                                 std::size_t index) {
  // Keys nest: the second gloss of the first sense gets "<entry key>/sense/0/gloss/1". Putting a
  // sense in front of others therefore changes the ids of those after it.
  std::string key = entry_key + "/sense/" + std::to_string(index);
  wire::DictionarySense sense;
  sense.id = name_uuid(key);
  sense.pos = japanese_pos_name(draft.pos);
  // A name without a table entry, such as a raw code, leaves pos_translations as it was
  // constructed.
  if (auto names = zari::models::pos::get_part_of_speech("jpn", sense.pos)) {
    sense.pos_translations = {names->eng, names->jpn};
  }
  wire::DictionaryTranslationsValue english;
  for (std::size_t g = 0; g < draft.glosses.size(); ++g) {
    english.glosses.push_back(
        {name_uuid(key + "/gloss/" + std::to_string(g)), {}, draft.glosses[g]});
  }
  if (!draft.usage.empty()) {
    english.qualifier = wire::DictionaryTranslationsValueQualifier{name_uuid(key + "/qualifier"),
                                                                   join(draft.usage, ", ")};
  }
  sense.translations.emplace("eng", std::move(english));
  return sense;
}

// Senses from the fields between the slashes, in order.
std::vector<SenseDraft> read_senses(const std::vector<std::string_view>& fields, bool& common) {
  std::vector<SenseDraft> senses;
  std::vector<std::string> carried_pos;
  for (std::string_view field : fields) {
    if (field.empty()) continue;
    // Must be tested before take_tags: P is in neither tag table, so the field would otherwise end
    // up as a gloss.
    if (field == "(P)") {
      common = true;
      continue;
    }
    FieldTags tags = take_tags(field);
    if (senses.empty() || tags.numbered) {
      senses.emplace_back();
      senses.back().pos = tags.pos.empty() ? carried_pos : tags.pos;
    } else if (!tags.pos.empty()) {
      senses.back().pos.insert(senses.back().pos.end(), tags.pos.begin(), tags.pos.end());
    }
    // Replaced, not extended: a later sense inherits the codes of the latest field that had any,
    // not the sum gathered in the sense before it.
    if (!tags.pos.empty()) carried_pos = tags.pos;
    SenseDraft& sense = senses.back();
    sense.usage.insert(sense.usage.end(), tags.usage.begin(), tags.usage.end());
    if (!field.empty()) sense.glosses.emplace_back(field);
  }
  // Done only after the loop, because a field holding nothing but tags may get its gloss from the
  // next field.
  std::erase_if(senses, [](const SenseDraft& sense) { return sense.glosses.empty(); });
  return senses;
}

common::Result<std::string> euc_jp_to_utf8(const std::string& bytes) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open("EUC-JP", &status);
  if (U_FAILURE(status))
    return common::Error(std::string("EUC-JP converter: ") + u_errorName(status));
  // A two-byte EUC-JP character typically takes three bytes in UTF-8, so double the input leaves
  // room; 100 bytes get 216. Should it still be too small, ICU reports an overflow, which is
  // returned as an error below instead of cut text.
  std::string out(bytes.size() * 2 + 16, '\0');
  status = U_ZERO_ERROR;
  int32_t length = ucnv_convert("UTF-8", "EUC-JP", out.data(), static_cast<int32_t>(out.size()),
                                bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  ucnv_close(converter);
  if (U_FAILURE(status))
    return common::Error(std::string("EUC-JP to UTF-8: ") + u_errorName(status));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// The "Created: YYYY-MM-DD" date of the header line, midnight UTC.
common::Time header_date(std::string_view header) {
  std::size_t at = header.find("Created: ");
  if (at != std::string_view::npos) {
    // The 9 is the length of "Created: ". A header without the mark, or with a date that does not
    // parse, gives the default Time.
    auto parsed = common::parse_rfc3339(std::string(header.substr(at + 9, 10)) + "T00:00:00Z");
    if (parsed.ok()) return *parsed;
  }
  return common::Time{};
}

// One line split into its parts, before it becomes an entry.
struct ParsedLine {
  std::string headword;
  std::optional<std::string> reading;
  bool common = false;
  std::vector<SenseDraft> senses;
};

std::optional<ParsedLine> parse_line(std::string_view line) {
  // With CRLF line ends the carriage return would hide the closing slash and become a gloss of its
  // own.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::size_t slash = line.find(" /");
  // The three bytes are the ideographic space U+3000 in UTF-8; a line that opens with it is
  // refused even if it has fields.
  if (slash == std::string_view::npos || line.starts_with("\xE3\x80\x80")) return std::nullopt;
  std::string_view head = line.substr(0, slash);
  ParsedLine parsed;
  std::string_view headword = head;
  if (std::size_t open = head.find(" ["); open != std::string_view::npos && head.ends_with(']')) {
    headword = head.substr(0, open);
    // In "AB [cd]" the head has 7 characters and open is 2, so the reading is the 7 - 2 - 3 = 2
    // characters from 4, without the brackets.
    parsed.reading = std::string(head.substr(open + 2, head.size() - open - 3));
  }
  std::string_view body = line.substr(slash + 2);
  if (body.ends_with('/')) body.remove_suffix(1);
  parsed.senses = read_senses(split(body, '/'), parsed.common);
  // A line whose fields hold only tags has no senses left by now, so it is refused like a
  // malformed one.
  if (parsed.senses.empty() || headword.empty()) return std::nullopt;
  parsed.headword = std::string(headword);
  return parsed;
}

// The conjugations of every class the senses name, each form once.
void add_conjugations(wire::ModifiedDictionaryEntry& entry, const ParsedLine& line,
                      const std::string& key) {
  std::vector<std::string> codes;
  for (const SenseDraft& sense : line.senses) {
    for (const std::string& code : sense.pos) {
      if (conjugates(code) && std::ranges::find(codes, code) == codes.end()) codes.push_back(code);
    }
  }
  // Two classes can produce the same form. The reading is not part of the comparison, so the first
  // class to make a form decides its reading and its pos.
  std::set<std::tuple<std::string, std::string, int, int>> made;
  // A line without a reading uses its headword as the reading, as for a word written in kana.
  const std::string& reading = line.reading ? *line.reading : line.headword;
  for (const std::string& code : codes) {
    std::string pos = japanese_pos_name({code});
    for (JapaneseForm& form : conjugate(code, line.headword, reading)) {
      if (!made.emplace(form.text, form.form, static_cast<int>(form.polarity),
                        static_cast<int>(form.tone))
               .second) {
        continue;
      }
      // Numbered by the inflections already stored, so skipped duplicates leave no gap in the
      // keys.
      std::string inflection_key = key + "/inflection/" + std::to_string(entry.inflections.size());
      wire::DictionaryInflection inflection;
      inflection.id = name_uuid(inflection_key);
      inflection.form_sequence = zari::models::form::form_sequence("jpn", form.form);
      inflection.form_translations.eng =
          zari::models::form::form_translations("jpn", form.form)["eng"];
      inflection.polarity = form.polarity;
      inflection.tone = form.tone;
      inflection.pos = pos;
      inflection.text = std::move(form.text);
      wire::DictionaryInflectionPronunciation pronunciation;
      pronunciation.id = name_uuid(inflection_key + "/reading");
      pronunciation.reading = std::move(form.reading);
      inflection.pronunciations.push_back(std::move(pronunciation));
      // Moved last, because the lookups of the sequence and the translations above still read it.
      inflection.form = std::move(form.form);
      entry.inflections.push_back(std::move(inflection));
    }
  }
}

wire::ModifiedDictionaryEntry make_entry(const ParsedLine& line, const std::string& key,
                                         common::Time updated_at) {
  wire::ModifiedDictionaryEntry entry;
  entry.id = name_uuid(key);
  entry.lang = wire::ModifiedDictionaryEntryLang::Jpn;
  entry.headword = line.headword;
  // Entries from one file share this date, so build_dictionary_db settles the language's
  // checkpoint between them by id.
  entry.updated_at = updated_at;
  if (line.common) entry.frequency_rank = 1;
  if (line.reading) {
    wire::DictionaryPronunciation pronunciation;
    pronunciation.id = name_uuid(key + "/reading");
    pronunciation.reading = line.reading;
    entry.pronunciations.push_back(std::move(pronunciation));
  }
  for (std::size_t i = 0; i < line.senses.size(); ++i)
    entry.senses.push_back(make_sense(line.senses[i], key, i));
  add_conjugations(entry, line, key);
  return entry;
}

// Serves both as the grouping key in read_edict and as the root of the ids. A line without a
// reading gives empty brackets, "edict:X[]". Any change to this text changes the ids of the
// entries.
std::string line_key(const ParsedLine& line) {
  return "edict:" + line.headword + "[" + line.reading.value_or("") + "]";
}

// Joins the codes of all senses into a set, so homographs compare equal whatever the order of
// their codes or how these are spread over the senses.
std::set<std::string> pos_codes(const ParsedLine& line) {
  std::set<std::string> codes;
  for (const SenseDraft& sense : line.senses) codes.insert(sense.pos.begin(), sense.pos.end());
  return codes;
}

// Order counts: the same glosses listed differently make another sense.
bool same_sense(const SenseDraft& a, const SenseDraft& b) {
  return a.pos == b.pos && a.usage == b.usage && a.glosses == b.glosses;
}

// An entry being gathered from one or more lines of the same headword and reading.
struct Gathered {
  ParsedLine line;
  std::string key;
};

}  // namespace

std::optional<wire::ModifiedDictionaryEntry> parse_edict_line(std::string_view line,
                                                              common::Time updated_at) {
  std::optional<ParsedLine> parsed = parse_line(line);
  if (!parsed) return std::nullopt;
  // Uses the plain key, so the id equals the one read_edict gives to the first line of that
  // headword and reading.
  return make_entry(*parsed, line_key(*parsed), updated_at);
}

common::Result<EdictData> read_edict(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return common::Error("cannot open " + path);
  std::stringstream raw;
  raw << in.rdbuf();
  NEMLO_TRY_ASSIGN(std::string text, euc_jp_to_utf8(raw.str()));
  // The lines are views into text, which must therefore stay unchanged until parsing is finished.
  std::vector<std::string_view> lines = split(text, '\n');
  common::Time updated_at = lines.empty() ? common::Time{} : header_date(lines.front());

  EdictData data;
  std::vector<Gathered> gathered;
  gathered.reserve(lines.size());
  // headword and reading -> the indexes of its entries in `gathered`
  std::map<std::string, std::vector<std::size_t>> by_key;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::optional<ParsedLine> parsed = parse_line(lines[n]);
    if (!parsed) {
      // The header line, empty lines and a lone carriage return are not counted as skipped.
      if (n > 0 && !lines[n].empty() && lines[n] != "\r") ++data.counts.skipped;
      continue;
    }
    ++data.counts.lines;
    std::string key = line_key(*parsed);
    std::vector<std::size_t>& homographs = by_key[key];
    // A homograph line of the same parts of speech adds its new senses to the entry before it
    // (a line repeated word for word adds none); other homographs become entries of their own.
    auto same_pos = std::find_if(homographs.begin(), homographs.end(), [&](std::size_t i) {
      return pos_codes(gathered[i].line) == pos_codes(*parsed);
    });
    if (same_pos != homographs.end()) {
      ParsedLine& into = gathered[*same_pos].line;
      for (SenseDraft& sense : parsed->senses) {
        // Compares with the list as it grows, so a sense repeated within the incoming line is also
        // added once.
        bool known = std::any_of(into.senses.begin(), into.senses.end(),
                                 [&](const SenseDraft& s) { return same_sense(s, sense); });
        if (!known) into.senses.push_back(std::move(sense));
      }
      into.common = into.common || parsed->common;
      ++data.counts.merged;
      continue;
    }
    // The first entry of a headword and reading keeps the plain key; the next one finds one
    // homograph listed and gets "#2". Without the suffix their ids would collide.
    if (!homographs.empty()) key += "#" + std::to_string(homographs.size() + 1);
    // Recorded before the push_back, while the size is still the index the new entry will get.
    homographs.push_back(gathered.size());
    gathered.push_back({std::move(*parsed), std::move(key)});
  }
  data.entries.reserve(gathered.size());
  for (const Gathered& entry : gathered) {
    // Built only now, since any later line may have added senses or set common on an earlier
    // entry.
    data.entries.push_back(make_entry(entry.line, entry.key, updated_at));
  }
  // Each parsed line either starts an entry or is merged into one, so lines equals kept plus
  // merged.
  data.counts.kept = data.entries.size();
  return data;
}

}  // namespace nemlo::dictionary
