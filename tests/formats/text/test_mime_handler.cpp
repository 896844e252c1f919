// Mail header reader and the mail / saved-page decision.

#include <gtest/gtest.h>

#include "engine/CommonUtils.h"
#include "formats/text/MIMEHandler.h"
#include "formats/text/TextBasedFTAUtils.h"
#include "TextTestUtil.h"

namespace {

// One table row: `what` names the case in test output, `text` is the whole input, and `parses` is
// the expected result of parseMIMEHeader on it.
struct MailCase {
    const char* what;
    std::string text;
    bool parses;
    int code;  // of the mail check: 0, 15 (EML) or 16 (MHT)
};

// Found by gtest for parameter printing, so a failing row shows its short description instead of
// its raw bytes, which may hold control characters.
void PrintTo(const MailCase& c, std::ostream* os) { *os << c.what; }

class MailTable : public testing::TestWithParam<MailCase> {};

// The same in-memory source is handed first to the header reader and then to the mail check, so
// each expectation assumes the mail check sees the text from its start.
TEST_P(MailTable, Answer) {
    const MailCase& c = GetParam();
    auto src = texttest::mem(c.text);
    MIMEHandler handler;
    EXPECT_EQ(handler.parseMIMEHeader(src), c.parses);
    EXPECT_EQ(static_cast<int>(TextBasedFTAUtils::checkTextMIMEComponent(src)), c.code);
}

// Gives three of the known field names. With the two unknown names Foo and Bar added, three of
// five fields are known and the text counts as mail (15). With From and To among five, only two of
// five are known and the answer is 0.
const std::string kHead = "From: a@example.org\nTo: b@example.org\nSubject: s\n";
// Ends the header with a blank line and declares boundary xyz. kPart then opens one part with
// "--xyz", gives it its own header and closes it with "--xyz--".
const std::string kMultipart = kHead + "Content-Type: multipart/mixed; boundary=\"xyz\"\n\n";
const std::string kPart = "--xyz\nContent-Type: text/plain\n\nhi\n--xyz--\n";

// Pads the body so the first delimiter moves down. With lines(9) after the blank line, "--xyz"
// sits on the 10th body line and the text is mail (15); with lines(10) it is on the 11th and the
// answer is 0.
std::string lines(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "filler\n";
    return s;
}

// A header with no body after it does not parse. A delimiter followed by trailing blanks gives 0,
// while a CRLF line end gives 15. A first part without a header of its own gives 0.
// multipart/related gives 16. text/html gives 16 when From and To are both missing or From names
// the browser, and 15 when a real sender is given.
INSTANTIATE_TEST_SUITE_P(
    Header, MailTable,
    testing::Values(
        MailCase{"single part", kHead + "Date: Mon, 1 Jan 2024 10:00:00 +0000\n\nbody\n", true, 15},
        MailCase{"header only, blank line last", "From: a\nTo: b\n\n", false, 0},
        MailCase{"header only", "From: a\nTo: b\n", false, 0},
        MailCase{"header only, no final line feed", "From: a\nTo: b", false, 0},
        MailCase{"three of five known", kHead + "Foo: 1\nBar: 2\n\nx\n", true, 15},
        MailCase{"two of five known", "From: a\nTo: b\nFoo: 1\nBar: 2\nBaz: 3\n\nx\n", true, 0},
        MailCase{"x-mailer counts", "X-Mailer: m\nFoo: 1\nSubject: s\n\nx\n", true, 15},
        MailCase{"byte order mark and seven letters", "\xEF\xBB\xBF" "From: a\nTo: b\n\nx\n", false, 0},
        MailCase{"no colon in the first line", "Hello world\nFrom: a\n\nx\n", false, 0},
        MailCase{"marker line", "!NOT EML FILE!\nFrom: a\n\nx\n", false, 0},
        MailCase{"36-character name", "From: a\nAbcdefghijAbcdefghijAbcdefghijAbcdef: 1\n\nx\n", false, 0},
        MailCase{"long name with X-", "From: a\nTo: b\nAbcdefghijAbcdefghijX-cdefghijAbcdefghij: 1\n\nx\n", true, 15},
        MailCase{"binary field name", "From: a\n\x01\x02\x03\x04: 1\n\nx\n", false, 0},
        MailCase{"multipart", kMultipart + "preamble\n" + kPart, true, 15},
        MailCase{"delimiter on the 10th line", kMultipart + lines(9) + kPart, true, 15},
        MailCase{"delimiter on the 11th line", kMultipart + lines(10) + kPart, true, 0},
        MailCase{"delimiter on the last line", kMultipart + "--xyz\n", true, 0},
        MailCase{"delimiter with trailing blanks", kMultipart + "--xyz  \nContent-Type: text/plain\n\nhi\n", true, 0},
        MailCase{"delimiter with crlf", kMultipart + "--xyz\r\nContent-Type: text/plain\r\n\r\nhi\r\n", true, 15},
        MailCase{"first part without header", kMultipart + "--xyz\n\nhi\n", true, 0},
        MailCase{"multipart without boundary", kHead + "Content-Type: multipart/mixed\n\n--xyz\nA: b\n\n", true, 0},
        MailCase{"saved page", kHead + "Content-Type: multipart/related; boundary=\"xyz\"\n\n" + kPart, true, 16},
        MailCase{"html without from and to", "Subject: s\nContent-Type: text/html\nMIME-Version: 1.0\n\n<html>\n",
                 true, 16},
        MailCase{"html saved by a browser", "From: \"Saved by Browser\"\nSubject: s\nContent-Type: text/html\n\nx\n",
                 true, 16},
        MailCase{"html from someone", "From: a@example.org\nSubject: s\nContent-Type: text/html\n\nx\n", true, 15},
        MailCase{"html between people", kHead + "Content-Type: text/html\n\nx\n", true, 15}));

// One folded Content-Type, whose continuation line starts with a tab, plus lines that test which
// fields are kept and where the value ends and the parameters begin.
TEST(MailHeader, FieldsAndParameters) {
    const std::string text =
        "Content-Type: multipart/related;\n\tboundary=\"----=_b1\"; type=\"text/html\"\n"
        "Subject:\n"
        "Comments:   \n"
        "ftp://host/file\n"
        "https://host/page\n"
        "X-Note: a (b; c) d; e=f\n"
        "Content-Disposition: inline; filename=\"a;b.txt\"; size\n"
        "\nbody\n";
    auto src = texttest::mem(text);
    MIMEHandler handler;
    ASSERT_TRUE(handler.parseMIMEHeader(src));
    const auto& f = handler.getFields();
    // Seven logical header lines give five fields, because the empty Subject and the "ftp" line
    // are dropped.
    ASSERT_EQ(f.size(), 5u);

    EXPECT_EQ(f[0].name, "content-type");
    EXPECT_EQ(f[0].value, "multipart/related");
    ASSERT_EQ(f[0].parameters.size(), 2u);
    EXPECT_EQ(f[0].parameters[0].name, "boundary");
    // The parameter keeps its quotes. getSectionSeparator strips them to give the boundary on its
    // own.
    EXPECT_EQ(f[0].parameters[0].value, "\"----=_b1\"");
    std::string boundary;
    EXPECT_TRUE(MIMEHandler::getSectionSeparator(f[0], boundary));
    EXPECT_EQ(boundary, "----=_b1");

    EXPECT_EQ(f[1].name, "comments");  // an empty Subject is dropped, blanks are a value
    EXPECT_EQ(f[1].value, "   ");
    EXPECT_EQ(f[2].name, "https");  // "ftp" is dropped
    EXPECT_EQ(f[2].value, "//host/page");
    // The semicolon inside the parentheses does not end the value; the first one after "d" does.
    EXPECT_EQ(f[3].value, "a (b; c) d");
    EXPECT_EQ(f[4].value, "inline");
    ASSERT_EQ(f[4].parameters.size(), 1u);
    // The quoted filename keeps its inner semicolon and its quotes. The bare word "size" after it,
    // which has no '=', adds no second parameter.
    EXPECT_EQ(f[4].parameters[0].value, "\"a;b.txt\"");
}

TEST(MailHeader, LineLevelRules) {
    MIMEHandler::Attribute a{"content-type", ";x=1;y=2", {}};
    MIMEHandler::attributeParserFunc(a);  // a semicolon at position 0 never separates
    // The leading semicolon stays in the value, and the next one ends the value. So ";x=1" is the
    // value and "y=2" becomes the only parameter.
    EXPECT_EQ(a.value, ";x=1");
    ASSERT_EQ(a.parameters.size(), 1u);
    EXPECT_EQ(a.parameters[0].name, "y");

    // Keeps what lies between the first and the last double quote, so x"a"b"c becomes a"b. A
    // string with a single quote is left unchanged.
    std::string q = "x\"a\"b\"c";
    MIMEHandler::fileNameParserFunc(q);
    EXPECT_EQ(q, "a\"b");
    std::string one = "\"a";
    MIMEHandler::fileNameParserFunc(one);
    EXPECT_EQ(one, "\"a");

    // Ranges are start and end indices of spans in parentheses and in double quotes, and they may
    // overlap. In (a"b)"c" the parentheses cover 0 to 4, and the quote opened at 2 inside them
    // closes at 5, outside them.
    auto r = MIMEHandler::getRestrictRange("(a\"b)\"c\"");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], MIMEHandler::Range(0, 4));
    EXPECT_EQ(r[1], MIMEHandler::Range(2, 5));
}

TEST(MailHeader, LimitsOfTheHeaderBlock) {
    // 19,999 header lines without a blank line: the reader stops there.
    std::string many;
    for (int i = 0; i < 20005; ++i) many += "F: v\n";
    auto manySrc = texttest::mem(many);
    MIMEHandler manyHandler;
    ASSERT_TRUE(manyHandler.parseMIMEHeader(manySrc));
    // Each "F: v\n" is 5 bytes. The reader stops after 19,999 lines, still reports success, and
    // puts the header end at 99,995 bytes.
    EXPECT_EQ(manyHandler.getHeaderEnd(), 19999u * 5);
    EXPECT_EQ(manyHandler.getFields().size(), 19999u);

    // A header line far beyond what mail allows, or a block of megabytes, is no header.
    auto longLine = texttest::mem("From: " + std::string(1u << 20, 'a') + "\n\nx\n");
    // A single 1 MiB field line makes the whole header invalid.
    EXPECT_FALSE(MIMEHandler().parseMIMEHeader(longLine));
    std::string folded = "Subject: x\n";
    // 6,000 continuation lines of about 1,000 bytes each make one folded field of roughly 6 MB.
    for (int i = 0; i < 6000; ++i) folded += " " + std::string(1000, 'y') + "\n";
    auto foldedSrc = texttest::mem(folded + "\nx\n");
    EXPECT_FALSE(MIMEHandler().parseMIMEHeader(foldedSrc));

    // A path that cannot be opened gives false rather than an empty header.
    EXPECT_FALSE(MIMEHandler().parseMIMEHeader("/nonexistent/mail.eml"));
    texttest::FailingSource failing(kHead, 1 << 20);
    // The source serves kHead and then fails. The read error must give false, not a header built
    // from the lines read so far.
    EXPECT_FALSE(MIMEHandler().parseMIMEHeader(failing));
}

// Messages as a mail library writes them: a message with an attachment, and a page saved as
// multipart/related with CRLF line ends.
TEST(MailHeader, MessagesWrittenByAMailLibrary) {
    texttest::TempDir dir;
    // Python's email package writes a plain message with a binary attachment, and a
    // multipart/related page with CRLF line ends (policy.SMTP) from a browser-style sender.
    const std::string script = R"PY(
import sys
from email.message import EmailMessage
from email import policy
m = EmailMessage()
m['From'] = 'Ann <ann@example.org>'
m['To'] = 'Bob <bob@example.org>'
m['Subject'] = 'Report'
m['Date'] = 'Mon, 01 Jan 2024 10:00:00 +0000'
m['Message-ID'] = '<1@example.org>'
m.set_content('Hello Bob,\nthe report is attached.\n')
m.add_attachment(b'\x00\x01binary' * 100, maintype='application', subtype='octet-stream', filename='r.bin')
open(sys.argv[1], 'wb').write(m.as_bytes())
p = EmailMessage(policy=policy.SMTP)
p['From'] = '<Saved by Browser>'
p['Snapshot-Content-Location'] = 'https://example.org/'
p['Subject'] = 'Example page'
p['MIME-Version'] = '1.0'
p.set_content('<html><body><img src="cid:i1"></body></html>', subtype='html')
p.add_related(b'\x89PNG\r\n\x1a\n', maintype='image', subtype='png', cid='<i1>')
open(sys.argv[2], 'wb').write(p.as_bytes())
)PY";
    const std::string eml = dir.path() + "/report.eml";
    const std::string mht = dir.path() + "/page.mht";
    std::vector<char> out;
    int status = -1;
    // A missing python3, or a script that fails, skips the test instead of failing it; the
    // captured output explains why.
    if (!CommonUtils::executeCommandAndGetOutputChar({"python3", "-c", script, eml, mht}, out, 1 << 16, &status) ||
        status != 0)
        GTEST_SKIP() << "python3 could not write the messages: " << std::string(out.begin(), out.end());
    EXPECT_EQ(TextBasedFTAUtils::isTextBased(eml), TEXT_EML);
    EXPECT_EQ(TextBasedFTAUtils::isTextBased(mht), TEXT_MHT);
}

// A boundary in RFC 2231 form (as Python's mail library writes a long one), its sections in any
// order, answers as the mail with boundary="<what readers decode>"; one decoding to nothing is no mail.
TEST(MailHeader, Rfc2231BoundariesAnswerAsPlainOnes) {
    std::vector<char> out;
    int status = -1;
    const char* python =
        "import sys, email.policy as p, email.mime.multipart as m, email.mime.text as t\n"
        "b = m.MIMEMultipart('signed', \"'\" + 'ab' * 40, [t.MIMEText('hi')], policy=p.default).as_bytes()\n"
        "assert b'boundary*1*=' in b\nsys.stdout.buffer.write(b)";
    // The boundary is a quote followed by 80 characters, long enough that the library writes it in
    // boundary*1*= sections. The assert makes the script fail if it does not, so this test fails
    // instead of skipping.
    ASSERT_TRUE(CommonUtils::executeCommandAndGetOutputChar({"python3", "-c", python}, out, 1 << 16, &status));
    std::vector<std::pair<std::string, int>> mails = {{kHead + std::string(out.begin(), out.end()), 15}};
    // Each row gives parameters and the boundary readers decode from them. In the first row the
    // charset and language parts are dropped, %3D, %79 and %5a are decoded, and the incomplete %2
    // stays literal. In the second row sections come out of order and in mixed case; boundary*1
    // has no star, so %79 stays as written, and only section 0 carries charset'language', so
    // "c'd'" in section 2 stays literal. In the third row section 1 is missing, "01" is not 1, and
    // 2^64+1 does not wrap to 1, so only "Xy" remains.
    for (const auto& [params, decoded] : std::vector<std::pair<std::string, std::string>>{
             {"boundary*=\"us-ascii'en'%3D_X%79%5a%2\"", "=_XyZ%2"},
             {"\n Boundary*2*=c'd'%5A;\tboundary*1=\"%79\";\n\tBOUNDARY*0*=us-ascii''X ", "X%79c'd'Z"},
             {"boundary*0=Xy; boundary*2=Q; boundary*01=R; boundary*18446744073709551617=S", "Xy"},
             {"boundary*=us-ascii''", ""},
             {"boundary*1=\"XyZ\"; charset=us-ascii", ""}}) {
        // When the decoded boundary is empty, the body still uses XyZ delimiters, so a body that
        // looks multipart is not enough for the answer 15.
        const std::string b = decoded.empty() ? "XyZ" : decoded;
        mails.push_back({kHead + "Content-Type: multipart/mixed; " + params + "\n\n--" + b +
                             "\nContent-Type: text/plain\n\nhi\n--" + b + "--\n",
                         decoded.empty() ? 0 : 15});
    }
    // The mail text is streamed on failure, so the failing row can be told apart.
    for (const auto& [mail, code] : mails)
        EXPECT_EQ(static_cast<int>(TextBasedFTAUtils::checkTextMIMEComponent(texttest::mem(mail))), code) << mail;
}

}  // namespace
