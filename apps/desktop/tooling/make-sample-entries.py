#!/usr/bin/env python3
"""Writes sample-entries.json beside this script: about twenty entries of the program's form for the in-page
fake, taken from Debian's edict (Japanese) and WordNet (English) as installed under /usr/share.
The IPA, the katakana spelling of 煙草 and the sound file names are added by hand; conjugations
follow the regular rules of each verb class. Run it again only to change the sample."""
import json
import re
import sys
from pathlib import Path

EDICT = Path("/usr/share/edict/edict")
WORDNET = Path("/usr/share/wordnet")
OUT = Path(__file__).resolve().parent / "sample-entries.json"
FILES = "http://127.0.0.1:47800/files"

ENGLISH = {
    # word: ([(homograph, wordnet pos, ipa)], Japanese glosses to look up)
    "run": [(1, "v", "rʌn"), (1, "n", "rʌn")],
    "light": [(1, "n", "laɪt"), (1, "adj", "laɪt"), (1, "v", "laɪt")],
    "bank": [(1, "n", "bæŋk"), (1, "v", "bæŋk")],
    "present": [(1, "n", "ˈprɛz.ənt"), (1, "adj", "ˈprɛz.ənt"), (2, "v", "prɪˈzɛnt")],
    "record": [(1, "n", "ˈrɛk.ɚd"), (2, "v", "rɪˈkɔːrd")],
    "read": [(1, "v", "riːd")],
    "water": [(1, "n", "ˈwɔː.tɚ"), (1, "v", "ˈwɔː.tɚ")],
    "book": [(1, "n", "bʊk"), (1, "v", "bʊk")],
    "fast": [(1, "adj", "fæst"), (1, "adv", "fæst")],
    "study": [(1, "v", "ˈstʌd.i"), (1, "n", "ˈstʌd.i")],
}
JAPANESE = ["食べる", "見る", "行く", "書く", "来る", "高い", "生", "日本", "今日", "煙草", "雨", "飴"]
# Readings kept per headword (edict lists rare ones too); the first is the leading one.
READINGS = {"生": ["なま", "せい", "き"], "今日": ["きょう", "こんにち"], "煙草": ["たばこ"], "飴": ["あめ"], "水": ["みず"]}
KATAKANA = {"煙草": ["タバコ"]}
# Entries whose voices have only a male recording, to show the voice fallback.
MALE_ONLY = {"book", "雨"}

WN_POS = {"n": ("noun", "名詞"), "v": ("verb", "動詞"), "adj": ("adjective", "形容詞"), "adv": ("adverb", "副詞")}
WN_FILE = {"n": "noun", "v": "verb", "adj": "adj", "adv": "adv"}

ENG_FORMS = {
    "past tense": (10, "過去形"),
    "past participle": (20, "過去分詞"),
    "present participle": (30, "現在分詞"),
    "third-person present": (40, "三人称単数現在形"),
    "plural": (50, "複数形"),
    "comparative": (60, "比較級"),
    "superlative": (70, "最上級"),
}
JPN_FORMS = {"現在形": (10, "present"), "過去形": (20, "past"), "意向形": (30, "volitional"), "て形": (80, "-te form")}

EDICT_POS = {"v1": "動詞", "v5k": "動詞", "v5k-s": "動詞", "v5m": "動詞", "vk": "動詞", "vt": None, "vi": None,
             "adj-i": "形容詞", "adj-na": "形容動詞", "adj-no": "名詞", "n": "名詞", "n-t": "名詞", "n-adv": "名詞",
             "pref": "接頭辞", "n-suf": "接尾辞", "n-pref": "接頭辞", "exp": None, "aux-v": "補助動詞"}
JPN_POS_ENG = {"名詞": "noun", "動詞": "verb", "形容詞": "i-adjective", "形容動詞": "na-adjective",
               "接頭辞": "prefix", "接尾辞": "suffix", "補助動詞": "subsidiary verb"}


def edict_lines():
    text = EDICT.read_bytes().decode("euc_jp", errors="replace")
    for line in text.splitlines()[1:]:
        match = re.match(r"^(\S+) (?:\[(\S+)\] )?/(.*)/$", line)
        if match:
            yield match.group(1), match.group(2) or match.group(1), match.group(3)


def edict_senses(glosses):
    """Numbered sense groups of one edict line: (edict pos tags, qualifier tags, glosses)."""
    senses, pos, tags = [], [], []
    for part in glosses.split("/"):
        if part == "(P)" or part == "":
            continue
        lead = re.match(r"^((?:\([^)]*\) ?)*)(.*)$", part)
        markers = re.findall(r"\(([^)]*)\)", lead.group(1))
        text = lead.group(2).strip()
        starts = any(m.isdigit() for m in markers) or not senses
        if starts:
            pos = [p for m in markers if not m.isdigit() and all(t in EDICT_POS for t in m.split(",")) for p in m.split(",")]
            tags = [m for m in markers if not m.isdigit() and not all(t in EDICT_POS for t in m.split(","))]
            senses.append({"pos": pos, "tags": tags, "glosses": []})
        if text:
            senses[-1]["glosses"].append(text)
    return senses


def wordnet_index(pos):
    index = {}
    for line in (WORDNET / f"index.{WN_FILE[pos]}").read_text().splitlines():
        if line.startswith(" "):
            continue
        fields = line.split()
        count = int(fields[2])
        index[fields[0]] = fields[-count:]
    return index


def wordnet_synset(pos, offset):
    with open(WORDNET / f"data.{WN_FILE[pos]}", "rb") as data:
        data.seek(int(offset))
        line = data.readline().decode()
    gloss = line.split(" | ", 1)[1].strip()
    examples = re.findall(r'"([^"]+)"', gloss)
    definition = re.sub(r';?\s*"[^"]+"', "", gloss).strip(" ;")
    return definition, examples


def exceptions(pos):
    table = {}
    for line in (WORDNET / f"{WN_FILE[pos]}.exc").read_text().splitlines():
        form, *bases = line.split()
        for base in bases:
            table.setdefault(base, []).append(form)
    return table


def sounds(slug, pron_id, male_only):
    genders = ["male"] if male_only else ["male", "female"]
    return [{"id": pron_id * 10 + at, "pronunciation_id": pron_id, "voice": f"{g}-1", "key": f"{slug}-{g}",
             "sequence": at, "gender": g, "mp3_url": f"{FILES}/sounds/{slug}-{pron_id}-{g}.mp3"}
            for at, g in enumerate(genders)]


def english_forms(word, pos, verb_exc, noun_exc):
    def regular_past(w):
        if w.endswith("e"):
            return w + "d"
        if w.endswith("y") and w[-2] not in "aeiou":
            return w[:-1] + "ied"
        return w + "ed"
    if pos == "v":
        irregular = verb_exc.get(word, [])
        past = {"run": "ran", "read": "read"}.get(word, irregular[0] if irregular else regular_past(word))
        participle = {"run": "run", "read": "read"}.get(word, irregular[-1] if irregular else regular_past(word))
        ing = {"run": "running"}.get(word, word[:-1] + "ing" if word.endswith("e") and word != "be" else word + "ing")
        third = word[:-1] + "ies" if word.endswith("y") and word[-2] not in "aeiou" else word + "s"
        return [("past tense", past), ("past participle", participle), ("present participle", ing),
                ("third-person present", third)]
    if pos == "n":
        plural = noun_exc.get(word, [None])[0] or (word[:-1] + "ies" if word.endswith("y") and word[-2] not in "aeiou" else word + "s")
        return [("plural", plural)]
    if pos == "adj" and word == "fast":
        return [("comparative", "faster"), ("superlative", "fastest")]
    return []


GODAN = {"く": ("か", "き", "け", "こ", "いて", "いた"), "む": ("ま", "み", "め", "も", "んで", "んだ"),
         "る": ("ら", "り", "れ", "ろ", "って", "った")}


def japanese_forms(headword, klass):
    """(form, polarity, tone, text) for the four forms shown, by the verb or adjective class."""
    if klass == "adj-i":
        stem = headword[:-1]
        return [("現在形", "positive", "plain", headword), ("現在形", "negative", "plain", stem + "くない"),
                ("現在形", "positive", "polite", headword + "です"), ("現在形", "negative", "polite", stem + "くないです"),
                ("過去形", "positive", "plain", stem + "かった"), ("過去形", "negative", "plain", stem + "くなかった"),
                ("過去形", "positive", "polite", stem + "かったです"), ("過去形", "negative", "polite", stem + "くなかったです"),
                ("て形", "positive", None, stem + "くて"), ("て形", "negative", None, stem + "くなくて")]
    if klass == "v1":
        stem, neg, masu, vol, te, ta = headword[:-1], headword[:-1], headword[:-1], headword[:-1] + "よう", headword[:-1] + "て", headword[:-1] + "た"
    elif klass == "vk":
        stem = headword[:-1]
        neg, masu, vol, te, ta = stem, stem, stem + "よう", stem + "て", stem + "た"
    else:
        stem, last = headword[:-1], headword[-1]
        a, i, _e, o, te_end, ta_end = GODAN[last]
        if klass == "v5k-s":
            te_end, ta_end = "って", "った"
        neg, masu, vol, te, ta = stem + a, stem + i, stem + o + "う", stem + te_end, stem + ta_end
    return [("現在形", "positive", "plain", headword), ("現在形", "negative", "plain", neg + "ない"),
            ("現在形", "positive", "polite", masu + "ます"), ("現在形", "negative", "polite", masu + "ません"),
            ("過去形", "positive", "plain", ta), ("過去形", "negative", "plain", neg + "なかった"),
            ("過去形", "positive", "polite", masu + "ました"), ("過去形", "negative", "polite", masu + "ませんでした"),
            ("意向形", "positive", "plain", vol), ("意向形", "positive", "polite", masu + "ましょう"),
            ("て形", "positive", None, te), ("て形", "negative", None, neg + "なくて")]


def main():
    lines = list(edict_lines())
    by_headword = {}
    for headword, reading, glosses in lines:
        by_headword.setdefault(headword, []).append((reading, glosses))
    common = [(h, r, g) for h, r, g in lines if "/(P)/" in "/" + g + "/"]

    def japanese_for(english_gloss):
        # Words whose own first meaning is the gloss come before those that list it later.
        found = {}
        for headword, reading, glosses in common:
            for rank, sense in enumerate(edict_senses(glosses)):
                if english_gloss in sense["glosses"] and (headword, reading) not in found:
                    found[(headword, reading)] = (rank, sense["glosses"].index(english_gloss))
        return sorted(found, key=lambda word: found[word])[:3]

    entries = []
    ids = iter(range(1, 10_000))
    verb_exc, noun_exc = exceptions("v"), exceptions("n")
    indexes = {pos: wordnet_index(pos) for pos in WN_POS}
    for number, (word, parts) in enumerate(ENGLISH.items(), start=1):
        entry_id = f"5e0c{number:04d}-0000-4000-8000-00000000e{number:03d}"
        senses, prons, inflections, seen_ipa = [], [], [], {}
        for homograph, pos, ipa in parts:
            name, jname = WN_POS[pos]
            key = (homograph, ipa)
            if key not in seen_ipa:
                pron_id = next(ids)
                seen_ipa[key] = pron_id
                prons.append({"id": len(prons), "entry_id": entry_id, "homograph": homograph, "ipa": ipa,
                              "reading": None, "dialect": "US", "accent": None,
                              "sounds": sounds(f"eng/{word}", pron_id, word in MALE_ONLY)})
            look_up = ("to " + word) if pos == "v" else word
            japanese = japanese_for(look_up)
            for offset in indexes[pos].get(word, [])[:2]:
                definition, examples = wordnet_synset(pos, offset)
                sense_id = len(senses)
                glosses = [{"id": at, "sense_id": sense_id, "lang": "jpn", "text": h, "readings": [r]}
                           for at, (h, r) in enumerate(japanese if sense_id % 2 == 0 else japanese[:1])]
                senses.append({
                    "id": sense_id, "entry_id": entry_id, "homograph": homograph, "pos": name,
                    "definition": definition,
                    "translations": {"jpn": {"qualifier": None, "glosses": glosses}} if glosses else {},
                    "examples": [{"id": sense_id * 10 + at, "sense_id": sense_id,
                                  "sentences": [{"id": 0, "example_id": sense_id * 10 + at, "lang": "eng", "text": text}]}
                                 for at, text in enumerate(examples[:2])],
                    "pos_translations": {"jpn": jname},
                })
            for form, text in english_forms(word, pos, verb_exc, noun_exc):
                sequence, jform = ENG_FORMS[form]
                inflections.append({"id": len(inflections), "entry_id": entry_id, "form": form, "text": text,
                                    "homograph": homograph, "polarity": None, "tone": None, "pos": name,
                                    "form_translations": {"eng": form, "jpn": jform}, "form_sequence": sequence,
                                    "pronunciations": []})
        entries.append({"id": entry_id, "lang": "eng", "headword": word, "card": None,
                        "inflections": inflections, "senses": senses, "pronunciations": prons})

    for number, headword in enumerate(JAPANESE, start=1):
        entry_id = f"5e0c{number:04d}-0000-4000-8000-00000000j{number:03d}"
        wanted = READINGS.get(headword)
        rows = [(r, g) for r, g in by_headword[headword] if (wanted is None or r in wanted)]
        if wanted:
            rows.sort(key=lambda row: wanted.index(row[0]))
        else:
            rows = [row for row in rows if "(P)" in row[1]] or rows[:1]
        # Readings with the same glosses are one word; other glosses are another homograph.
        homographs = []
        for reading, glosses in rows:
            for group in homographs:
                if group["glosses"] == glosses:
                    group["readings"].append(reading)
                    break
            else:
                homographs.append({"glosses": glosses, "readings": [reading]})
        senses, prons, inflections = [], [], []
        for homograph, group in enumerate(homographs, start=1):
            readings = group["readings"] + (KATAKANA.get(headword, []) if homograph == 1 else [])
            for reading in readings:
                pron_id = next(ids)
                prons.append({"id": len(prons), "entry_id": entry_id, "homograph": homograph, "ipa": None,
                              "reading": reading, "dialect": None, "accent": None,
                              "sounds": sounds(f"jpn/{entry_id[-4:]}", pron_id, headword in MALE_ONLY)})
            klass = None
            for sense in edict_senses(group["glosses"])[:4]:
                pos = next((EDICT_POS[p] for p in sense["pos"] if EDICT_POS.get(p)), "名詞")
                klass = klass or next((p for p in sense["pos"] if p in ("v1", "v5k", "v5k-s", "v5m", "vk", "adj-i")), None)
                sense_id = len(senses)
                tags = [t for t in sense["tags"] if t not in ("uk",)]
                senses.append({
                    "id": sense_id, "entry_id": entry_id, "homograph": homograph, "pos": pos,
                    "definition": "; ".join(sense["glosses"]),
                    "translations": {"eng": {
                        "qualifier": {"id": sense_id, "sense_id": sense_id, "lang": "eng", "text": ", ".join(tags)} if tags else None,
                        "glosses": [{"id": at, "sense_id": sense_id, "lang": "eng", "text": g, "readings": []}
                                    for at, g in enumerate(sense["glosses"][:4])]}},
                    "examples": [],
                    "pos_translations": {"eng": JPN_POS_ENG.get(pos)},
                })
            if klass and homograph == 1:
                pos = "形容詞" if klass == "adj-i" else "動詞"
                for form, polarity, tone, text in japanese_forms(headword, klass):
                    sequence, eform = JPN_FORMS[form]
                    inflections.append({"id": len(inflections), "entry_id": entry_id, "form": form, "text": text,
                                        "homograph": 1, "polarity": polarity, "tone": tone, "pos": pos,
                                        "form_translations": {"jpn": form, "eng": eform}, "form_sequence": sequence,
                                        "pronunciations": []})
        entries.append({"id": entry_id, "lang": "jpn", "headword": headword, "card": None,
                        "inflections": inflections, "senses": senses, "pronunciations": prons})

    OUT.write_text(json.dumps(entries, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")
    print(f"{len(entries)} entries written to {OUT}", file=sys.stderr)


main()
