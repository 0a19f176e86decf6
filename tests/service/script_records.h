#pragma once
// Parcel records whose receivers write in the world's scripts: the fixture request with the
// receiver's names, street and town in one script each, as a depot's records come. Shared by the
// tests that compare a label's outputs as pictures and the bench of a label's cost.

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/service/geo_label_fixture.h"

namespace vgl::test {

struct TScriptRecord {
    const char* Name;           ///< the script, as a test row's name
    const char* FontconfigLang; ///< the language fontconfig is asked for a face of
    String Name1, Name2, Street, Town;
    String Contact = {}; ///< the contact's name; empty: Name1
    friend void PrintTo(const TScriptRecord& r, std::ostream* os) { *os << r.Name; }
};

/// A receiver in each script the labels must print as its readers write it.
inline const std::vector<TScriptRecord>& ScriptRecords() {
    static const std::vector<TScriptRecord> records = {
        {"Arabic", "ar", u"عبد الله محمد", u"مؤسسة النور", u"شارع الملك فهد", u"الرياض"},
        {"Hebrew", "he", u"משה לוי", u"חברת אור", u"רחוב הרצל", u"תל אביב"},
        {"Syriac", "syr", u"ܝܘܚܢܢ ܡܠܟܐ", u"ܒܝܬ ܣܦܪܐ", u"ܫܘܩܐ ܪܒܐ", u"ܐܘܪܗܝ"},
        {"Devanagari", "hi", u"राजेश त्रिपाठी", u"श्री गणेश स्टोर्स", u"महात्मा गांधी मार्ग", u"नई दिल्ली"},
        {"Bengali", "bn", u"সৌমিত্র চট্টোপাধ্যায়", u"শ্রী স্টোর", u"রবীন্দ্র সরণি", u"কলকাতা"},
        {"Tamil", "ta", u"ராமசாமி கிருஷ்ணன்", u"ஸ்ரீ கடை", u"காந்தி சாலை", u"சென்னை"},
        {"Sinhala", "si", u"ශ්‍රී කුමාර", u"ලංකා වෙළඳසැල", u"ගාලු පාර", u"කොළඹ"},
        {"Khmer", "km", u"សុខ សុភាព", u"ហាងលក់ទំនិញ", u"ផ្លូវព្រះសីហនុ", u"ភ្នំពេញ"},
        {"Myanmar", "my", u"အောင်ဆန်း", u"ကုမ္ပဏီ", u"ဗိုလ်ချုပ်လမ်း", u"ရန်ကုန်"},
        {"Tibetan", "bo", u"བཀྲ་ཤིས་རྡོ་རྗེ", u"ཚོང་ཁང་", u"ལམ་ཆེན་", u"ལྷ་ས"},
        // A tone mark over an upper vowel (ที่, นี่) stands above it only where shaping puts it.
        // The tilde over the circumflex of "NGUYỄN" stands above the line's cell; the contact is
        // shorter, so that the PDF's font size (a hundredth smaller) moves its end by no more
        // than the pictures' comparison allows.
        {"Vietnamese", "vi", u"NGUYỄN THỊ ÁNH TUYẾT", u"CÔNG TY", u"ĐƯỜNG LÊ LỢI", u"HÀ NỘI", u"NGUYỄN"},
        {"Thai", "th", u"สมชาย ผู้ใหญ่", u"ร้านที่นี่", u"ถนนสุขุมวิท", u"กรุงเทพมหานคร"},
        // Persian names and streets part their letters with ZWNJ inside words, which takes no room.
        {"Persian", "fa", u"علی\u200Cرضا محمدی\u200Cنژاد", u"فروشگاه\u200Cهای زنجیره\u200Cای ایران\u200Cمال",
         u"ولی\u200Cعصر، کوچهٔ بهار ۱۲/۳", u"تهران"},
    };
    return records;
}

/// The fixture request with the receiver of `record`.
inline std::unique_ptr<TGeoLabelData> ScriptRequest(const TScriptRecord& record) {
    auto request = FixtureRequest();
    request->FRName1 = record.Name1;
    request->FRName2 = record.Name2;
    request->FRStreet = record.Street;
    request->FRStreet2.clear();
    request->FRTown = record.Town;
    request->FRContact = record.Contact.empty() ? record.Name1 : record.Contact;
    return request;
}

} // namespace vgl::test
