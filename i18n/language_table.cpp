/*
 * Holds the fixed table of interface languages and hands it to the code that picks a language and
 * looks up text. A row joins a language code to its Windows identifiers, font face, writing
 * direction, translation catalogue and POSIX locale names. Row 0, Korean, has a null catalogue
 * because the source texts are Korean already, and the translator recognises Korean by that index.
 * The locale columns work as a pair: zh_TW is listed as an exact locale and picks row 4, while
 * plain zh or zh_SG falls through to row 3, which has no exact locales and lists the language.
 */
#include "i18n/i18n.h"

#include "catalogue_sizes.h"

namespace {

// Row order is fixed: other code and stored data refer to rows by index.
const UiLanguage kUiLanguages[kUiLanguageCount] = {
    {"ko", 0x12, {0}, u"Malgun Gothic", 0, nullptr, 0, "ko", ""},
    {"en", 0x09, {0}, u"Segoe UI", 0, kCatalogue_en, kCatalogueSize_en, "en", ""},
    {"ja", 0x11, {0}, u"Yu Gothic UI", 0, kCatalogue_ja, kCatalogueSize_ja, "ja", ""},
    {"zh-cn", 0x04, {0}, u"Microsoft YaHei UI", 0, kCatalogue_zh_cn, kCatalogueSize_zh_cn, "zh", ""},
    {"zh-tw", 0x04, {0x0404, 0x0C04, 0x1404, 0}, u"Microsoft JhengHei UI", 0, kCatalogue_zh_tw,
     kCatalogueSize_zh_tw, "", "zh_TW zh_HK zh_MO"},
    {"de", 0x07, {0}, u"Segoe UI", 0, kCatalogue_de, kCatalogueSize_de, "de", ""},
    {"fr", 0x0C, {0}, u"Segoe UI", 0, kCatalogue_fr, kCatalogueSize_fr, "fr", ""},
    {"es", 0x0A, {0}, u"Segoe UI", 0, kCatalogue_es, kCatalogueSize_es, "es", ""},
    {"nl", 0x13, {0}, u"Segoe UI", 0, kCatalogue_nl, kCatalogueSize_nl, "nl", ""},
    {"ru", 0x19, {0}, u"Segoe UI", 0, kCatalogue_ru, kCatalogueSize_ru, "ru", ""},
    {"ms", 0x3E, {0}, u"Segoe UI", 0, kCatalogue_ms, kCatalogueSize_ms, "ms", ""},
    {"vi", 0x2A, {0}, u"Segoe UI", 0, kCatalogue_vi, kCatalogueSize_vi, "vi", ""},
    // Both written forms of Norwegian (and the bare "no") read the Bokmål catalogue.
    {"nb", 0x14, {0}, u"Segoe UI", 0, kCatalogue_nb, kCatalogueSize_nb, "nb nn no", ""},
    {"sv", 0x1D, {0}, u"Segoe UI", 0, kCatalogue_sv, kCatalogueSize_sv, "sv", ""},
    {"sk", 0x1B, {0}, u"Segoe UI", 0, kCatalogue_sk, kCatalogueSize_sk, "sk", ""},
    {"ar", 0x01, {0}, u"Segoe UI", 1, kCatalogue_ar, kCatalogueSize_ar, "ar", ""},
    {"uk", 0x22, {0}, u"Segoe UI", 0, kCatalogue_uk, kCatalogueSize_uk, "uk", ""},
    {"it", 0x10, {0}, u"Segoe UI", 0, kCatalogue_it, kCatalogueSize_it, "it", ""},
    {"id", 0x21, {0}, u"Segoe UI", 0, kCatalogue_id, kCatalogueSize_id, "id", ""},
    {"cs", 0x05, {0}, u"Segoe UI", 0, kCatalogue_cs, kCatalogueSize_cs, "cs", ""},
    {"th", 0x1E, {0}, u"Leelawadee UI", 0, kCatalogue_th, kCatalogueSize_th, "th", ""},
    {"tr", 0x1F, {0}, u"Segoe UI", 0, kCatalogue_tr, kCatalogueSize_tr, "tr", ""},
    {"fa", 0x29, {0}, u"Segoe UI", 1, kCatalogue_fa, kCatalogueSize_fa, "fa", ""},
    {"pt", 0x16, {0}, u"Segoe UI", 0, kCatalogue_pt, kCatalogueSize_pt, "pt", ""},
    {"pl", 0x15, {0}, u"Segoe UI", 0, kCatalogue_pl, kCatalogueSize_pl, "pl", ""},
    {"hi", 0x39, {0}, u"Nirmala UI", 0, kCatalogue_hi, kCatalogueSize_hi, "hi", ""},
};

}  // namespace

// Callers loop up to kUiLanguageCount without looking for an end mark, so that constant and the
// number of rows must change together. A count larger than the rows would leave a null code for
// languageIndexOf to read.
const UiLanguage* uiLanguageTable() { return kUiLanguages; }
