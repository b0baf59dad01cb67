/*
 * Holds the fixed sample data from which mail can be made up: names, words, subjects, file names
 * and the first bytes of attachments. Nothing here runs; each table is a constant array followed
 * by its element count, which is computed from the array, so a row can be added or removed without
 * changing a number. Text outside ASCII is written as byte escapes, which keeps it independent of
 * the encoding this source is saved in. Two of the tables give the same text both in a named
 * charset and in UTF-8, and the two forms have to be changed together.
 */
#include "corpus.h"

namespace forge {

// Works on a real array only; given a pointer, it would divide the pointer's size by that of one
// element. With 8-byte pointers the ten entries of kDomains give 80 / 8 = 10.
#define FORGE_COUNT(a) (sizeof(a) / sizeof((a)[0]))

// Plain ASCII without blanks or punctuation, so a name can stand in a header without quotes or
// encoding. Names that do need encoding are in kNamesInCharsets.
const char* const kFirstNames[] = {"Anna",   "Bernd",   "Clara",  "David", "Elena",   "Farid",
                                   "Greta",  "Hiroshi", "Ingrid", "Jonas", "Katja",   "Lukas",
                                   "Maria",  "Nils",    "Olga",   "Pavel", "Quentin", "Rosa",
                                   "Stefan", "Tanja",   "Ulrich", "Vera",  "Walter",  "Xenia",
                                   "Yusuf",  "Zofia",   "Amelie", "Bruno", "Chen",    "Dagmar"};
// The count is taken next to the array because sizeof needs the complete array type; a declaration
// without a bound does not have one.
const std::size_t kFirstNameCount = FORGE_COUNT(kFirstNames);

// Kept apart from the first names so that the two can be combined: 30 first and 25 last names
// allow 750 pairs.
const char* const kLastNames[] = {"Albers",   "Brandt",    "Castillo", "Dietrich", "Eriksen",
                                  "Fischer",  "Gruber",    "Hoffmann", "Iwanow",   "Jansen",
                                  "Kowalski", "Lindqvist", "Meyer",    "Novak",    "Okafor",
                                  "Petersen", "Quiroga",   "Richter",  "Schmidt",  "Tanaka",
                                  "Urban",    "Vogel",     "Weber",    "Yilmaz",   "Zimmermann"};
const std::size_t kLastNameCount = FORGE_COUNT(kLastNames);

// The first six entries lie under the example names that RFC 2606 reserves for documentation. The
// entries differ in depth, from two labels to four.
const char* const kDomains[] = {"example.com",      "example.org",       "example.net",
                                "mail.example.com", "lists.example.org", "corp.example.net",
                                "uni.example.edu",  "post.example.de",   "news.example.co.uk",
                                "shop.example.fr"};
const std::size_t kDomainCount = FORGE_COUNT(kDomains);

// Lower-case ASCII words without punctuation, so capitals, blanks and full stops have to come from
// the code that joins them. None holds a '=' or a byte above 126, so QuotedPrintable passes the
// words through without escapes. A comma lost between two entries would still compile: the
// neighbouring literals would merge into one word and the count would drop by one.
const char* const kWords[] = {
    "the",       "of",         "and",      "to",       "in",        "is",       "that",
    "for",       "it",         "as",       "was",      "with",      "be",       "by",
    "on",        "not",        "he",       "this",     "are",       "or",       "his",
    "from",      "at",         "which",    "but",      "have",      "an",       "had",
    "they",      "you",        "were",     "their",    "one",       "all",      "we",
    "can",       "her",        "has",      "there",    "been",      "if",       "more",
    "when",      "will",       "would",    "who",      "so",        "no",       "meeting",
    "report",    "quarter",    "budget",   "draft",    "review",    "schedule", "project",
    "release",   "server",     "backup",   "invoice",  "customer",  "order",    "delivery",
    "thanks",    "please",     "attached", "version",  "update",    "question", "answer",
    "tomorrow",  "yesterday",  "office",   "travel",   "hotel",     "flight",   "agenda",
    "minutes",   "notes",      "contract", "proposal", "figures",   "numbers",  "table",
    "chart",     "summary",    "details",  "issue",    "problem",   "solution", "test",
    "results",   "weekend",    "holiday",  "birthday", "party",     "lunch",    "dinner",
    "coffee",    "team",       "group",    "list",     "archive",   "folder",   "message",
    "letter",    "account",    "password", "network",  "printer",   "laptop",   "phone",
    "call",      "conference", "room",     "building", "floor",     "parking",  "train",
    "station",   "weather",    "garden",   "house",    "kitchen",   "children", "school",
    "teacher",   "book",       "library",  "chapter",  "page",      "picture",  "photo",
    "camera",    "music",      "concert",  "ticket",   "price",     "discount", "offer",
    "catalogue", "product",    "sample",   "quality",  "support",   "service",  "maintenance",
    "deadline",  "friday",     "monday",   "morning",  "evening",   "soon",     "later",
    "again",     "still",      "already",  "perhaps",  "certainly", "quickly",  "carefully",
    "important", "urgent",     "simple",   "final",    "new",       "old",      "next",
    "last",      "first",      "second",   "small",    "large",     "good",     "better",
    "best",      "free",       "open",     "closed"};
const std::size_t kWordCount = FORGE_COUNT(kWords);

// Pure ASCII, so none of these needs an encoded word; subjects for that purpose need text such as
// that in kCharsetTexts.
const char* const kSubjects[] = {
    "Quarterly report", "Meeting on Thursday", "Minutes of the last meeting", "Invoice 2003-117",
    "Your order has shipped", "Holiday photos", "Draft for review", "Question about the budget",
    "Server maintenance this weekend", "Lunch tomorrow?", "New version of the proposal",
    "Travel plans for the conference", "Password reset", "Weekly newsletter",
    "Schedule for the next release", "Figures for March", "Thanks for your help",
    "Tickets for the concert", "Printer on the second floor", "Project status",
    // One subject, long enough to be folded (the parentheses say so).
    ("A very long subject line that goes on and on about the many details of the upcoming "
     "project review meeting and its agenda"),
    "Fwd: Directions to the office", "Contract renewal", "Test results", "Birthday party"};
const std::size_t kSubjectCount = FORGE_COUNT(kSubjects);

// Each entry is a name with a version, one of them followed by a platform in parentheses, all in
// ASCII.
const char* const kMailers[] = {
    "Quillpost 3.2",      "Northwind Mail 5.1.2",          "Larkspur Messenger 1.7",
    "Ferrybox 2.0 (X11)", "Cobalt Desktop Mail 6.00.2800", "Tinmouse 0.9.8"};
const std::size_t kMailerCount = FORGE_COUNT(kMailers);

// Stems carry no extension; kAttachmentKinds has those. Text outside ASCII is in UTF-8, the form
// that ExtendedParameter takes. A literal is broken after an escape when the next letter is a hex
// digit: without the break, "\x9C" and the b after it would be read as one escape. The long stem
// exercises the split into pieces: passed alone to ExtendedParameter with its limit of 40, it
// gives three, of 40, 38 and 20 encoded characters.
const char* const kFileStems[] = {"report",
                                  "\xC3\x9C"
                                  "bersicht 2005",
                                  "r\xC3\xA9sum\xC3\xA9 final",
                                  "\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82",
                                  "holiday photo",
                                  "scan_0042",
                                  "Jahresabschluss und Bilanz f\xC3\xBCr das Gesch\xC3\xA4"
                                  "ftsjahr 2004 (endg\xC3\xBCltig)",
                                  "\xE8\xA6\x8B\xE7\xA9\x8D\xE6\x9B\xB8",
                                  "minutes",
                                  "price list"};
const std::size_t kFileStemCount = FORGE_COUNT(kFileStems);

// Each row holds a charset name, the text as bytes in that charset, and the same text in UTF-8.
// The two forms can differ in length: \xFC in the first row's second field stands against \xC3\xBC
// in its third. In the UTF-8 rows both fields are equal. The charset name must fit the bytes
// exactly: \xA4 is one of the places where ISO-8859-15 departs from ISO-8859-1, so relabelling
// that row would change its text.
const CharsetText kCharsetTexts[] = {
    {"ISO-8859-1",
     "Gr\xFC\xDF"
     "e aus M\xFCnchen",
     "Gr\xC3\xBC\xC3\x9F"
     "e aus M\xC3\xBCnchen"},
    {"ISO-8859-1",
     "Caf\xE9, cr\xE8me br\xFBl\xE9"
     "e et apr\xE8s",
     "Caf\xC3\xA9, cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
     "e et apr\xC3\xA8s"},
    {"ISO-8859-15", "Prix en \xA4 : r\xE9union \xE0 Gen\xE8ve",
     "Prix en \xE2\x82\xAC : r\xC3\xA9union \xC3\xA0 Gen\xC3\xA8ve"},
    {"ISO-8859-2", "Za\xBF\xF3\xB3\xE6 g\xEA\xB6l\xB1 ja\xBC\xF1",
     "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84"},
    {"ISO-8859-2", "P\xF8\xEDli\xB9 \xBElu\xBBou\xE8k\xFD k\xF9\xF2",
     "P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88"},
    {"KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4 \xC9\xDA \xED\xCF\xD3\xCB\xD7\xD9",
     "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xB8\xD0\xB7 "
     "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD1\x8B"},
    {"KOI8-R", "\xEF\xD4\xDE\xA3\xD4 \xDA\xC1 \xCB\xD7\xC1\xD2\xD4\xC1\xCC",
     "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xD0\xB7\xD0\xB0 "
     "\xD0\xBA\xD0\xB2\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0\xD0\xBB"},
    {"windows-1252", "\x93Quoted\x94 \x96 and dashes\x85",
     "\xE2\x80\x9CQuoted\xE2\x80\x9D \xE2\x80\x93 and dashes\xE2\x80\xA6"},
    {"UTF-8",
     "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88",
     "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"},
    {"UTF-8",
     "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC \xCE\xBD\xCE\xAD\xCE\xB1",
     "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC \xCE\xBD\xCE\xAD\xCE\xB1"},
    {"UTF-8",
     "R\xC3\xA9sum\xC3\xA9 \xE2\x9C\x93 na\xC3\xAFve fa\xC3\xA7"
     "ade",
     "R\xC3\xA9sum\xC3\xA9 \xE2\x9C\x93 na\xC3\xAFve fa\xC3\xA7"
     "ade"},
    {"UTF-8", "Z\xC3\xBCrich \xE2\x86\x92 \xE6\x9D\xB1\xE4\xBA\xAC \xE2\x9C\x88",
     "Z\xC3\xBCrich \xE2\x86\x92 \xE6\x9D\xB1\xE4\xBA\xAC \xE2\x9C\x88"},
};
// The macro counts rows here too, since (a)[0] is then a whole struct and not one of its strings.
const std::size_t kCharsetTextCount = FORGE_COUNT(kCharsetTexts);

// Same layout as kCharsetTexts, with names of people in place of phrases, so a row added here
// needs both forms as well. The literals are broken before b for the reason given at kFileStems.
const CharsetText kNamesInCharsets[] = {
    {"ISO-8859-1", "J\xFCrgen M\xFCller", "J\xC3\xBCrgen M\xC3\xBCller"},
    {"UTF-8",
     "\xC5\x81ukasz Wr\xC3\xB3"
     "bel",
     "\xC5\x81ukasz Wr\xC3\xB3"
     "bel"},
    {"KOI8-R", "\xE9\xD7\xC1\xCE \xF0\xC5\xD4\xD2\xCF\xD7",
     "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2"},
    {"ISO-8859-2", "Zden\xECk Dvo\xF8\xE1k", "Zden\xC4\x9Bk Dvo\xC5\x99\xC3\xA1k"},
    {"UTF-8", "\xE7\x94\xB0\xE4\xB8\xAD \xE8\x8A\xB1\xE5\xAD\x90",
     "\xE7\x94\xB0\xE4\xB8\xAD \xE8\x8A\xB1\xE5\xAD\x90"},
    {"ISO-8859-1",
     "S\xE9"
     "bastien Lef\xE8vre",
     "S\xC3\xA9"
     "bastien Lef\xC3\xA8vre"},
};
const std::size_t kNamesInCharsetsCount = FORGE_COUNT(kNamesInCharsets);

// Each row holds a media type, a file extension, the opening bytes of such a file and their
// number. The number is needed because some of these openings contain zero bytes, where strlen
// would stop: the JPEG row has 13 bytes, but its fifth is already zero. It has to be corrected by
// hand when the bytes change; for the PDF row it is 8 for "%PDF-1.4", 1 for the line feed, 1 for
// '%', 4 escapes and a last line feed, 15 in all. The zero that ends the literal is not counted.
const AttachmentKind kAttachmentKinds[] = {
    {"application/pdf", "pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", 15},
    {"image/jpeg", "jpg", "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01", 13},
    {"image/png", "png", "\x89PNG\r\n\x1A\n\x00\x00\x00\rIHDR", 16},
    {"application/zip", "zip", "PK\x03\x04\x14\x00\x00\x00\x08\x00", 10},
    {"application/msword", "doc", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8},
    {"application/octet-stream", "bin",
     "\x7F"
     "ELF\x01\x01\x01",
     7}};
const std::size_t kAttachmentKindCount = FORGE_COUNT(kAttachmentKinds);

}  // namespace forge
