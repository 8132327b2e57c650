"""Tests of the catalogue tools: the key extractor and the translation checks."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "i18n"))
import catalogue as cat  # noqa: E402
import add_translations  # noqa: E402


class ExtractKeys(unittest.TestCase):
    def test_calls_literals_and_comments(self):
        src = r'''
        // tr(u"주석 속 키")
        /* trFormat(u"블록 주석") */
        auto a = tr(u"저장");
        auto b = trFormat(u"첫 줄\n"
                          u"둘째 %s", name);
        auto c = trContext(u"원래 색", u"원");
        auto d = ::tr(u"앞에 범위");
        auto e = translate("변환 \"따옴표\"");
        auto f = tr(variable);
        painter.translate(3, 4);
        static const char16_t* labels[] = {KD_I18N_KEY(u"표의 키")};
        auto g = str(u"다른 함수");
        const char* h = "tr(u\"문자열 속\")";
        auto i = 1'048'576;  // digit separators open no literal: tr(u"주석") stays a comment
        '''
        self.assertEqual(cat.keys_in_source(src), [
            "저장", "첫 줄\n둘째 %s", "원래 색\x04원", "앞에 범위", '변환 "따옴표"', "표의 키"])

    def test_keys_that_are_not_literals_are_reported(self):
        # A chosen key never reaches the catalogue: each choice must be its own literal call.
        src = r'''
        #define KD_I18N_KEY(literal) literal
        const char* translate(const char* key);
        const char16_t* trFormat(const char16_t* format, ...) {
            const char16_t* text = tr(format);
            return text;
        }
        auto a = translate(v1 ? "elst v1 절단" : "elst 절단");
        auto b = v1 ? translate("elst v1 절단") : translate("elst 절단");
        auto c = tr(labels[i]);
        auto d = trFormat(format, 3);
        auto e = trContext(u"맥락", text);
        '''
        keys, non_literal = cat.scan_source(src)
        self.assertEqual(keys, ["elst v1 절단", "elst 절단"])
        self.assertEqual([line for line, _ in non_literal], [8, 10, 11, 12])

        # A file that marks its stored keys may translate them by name, never by expression.
        marked = r'''
        const char16_t* question = KD_I18N_KEY(u"지울까요?");
        auto a = trFormat(question, n);
        auto b = tr(labels[i]);
        auto c = tr(item->label);
        auto d = tr(yes ? u"예" : u"아니요");
        '''
        keys, non_literal = cat.scan_source(marked)
        self.assertEqual(keys, ["지울까요?"])
        self.assertEqual([line for line, _ in non_literal], [6])

    def test_escapes_round_trip(self):
        for text in ["a\\b", "줄\n바꿈", "탭\t", "맥락\x04글", "끝\\"]:
            self.assertEqual(cat.unescape(cat.escape(text)), text)
            self.assertNotIn("\n", cat.escape(text))

    def test_conversions(self):
        self.assertEqual(cat.conversions("%s of %d (%.1f%%) %lu %I64d %02d"),
                         ["%s", "%d", "%.1f", "%lu", "%I64d", "%02d"])


class AddTranslations(unittest.TestCase):
    def full(self, value):
        return {code: value for code in cat.LANGUAGES}

    def test_refuses_missing_empty_and_changed_conversions(self):
        missing = self.full("Save")
        del missing["fa"]
        empty = self.full("Save")
        empty["ja"] = ""
        swapped = self.full("%d of %s")
        problems = add_translations.validate({"저장": missing, "비어": empty, "%s 중 %d": swapped,
                                              "좋음": self.full("Good")})
        self.assertEqual(len(problems), 1 + 1 + len(cat.LANGUAGES))
        self.assertTrue(any("no fa translation" in p for p in problems))

    def test_accepts_complete_translations(self):
        self.assertEqual(add_translations.validate({"%s 저장": self.full("Save %s")}), [])


if __name__ == "__main__":
    unittest.main()
