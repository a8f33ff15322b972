// The YAML reader: core-schema typing, document shapes, error positions and
// excerpts, and the limits that keep hostile input cheap.

#include "errors.h"
#include "services/yaml_reader.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <clocale>
#include <cmath>

using nlohmann::ordered_json;

namespace {

// Copies every byte including embedded NULs, since the conversion uses the array's size rather
// than stopping at a zero byte; the "nul byte" row depends on this.
std::string bytes(const QByteArray &data)
{
    return data.toStdString();
}

// The reader's error text for the input; fails the test when it reads.
QString readError(const QByteArray &input)
{
    // Only FormatError is caught, so other exception types propagate; when nothing is thrown, the
    // returned text carries the compact JSON that was read, so a failed comparison shows what the
    // reader produced.
    try {
        const ordered_json value = readYaml(bytes(input));
        return QStringLiteral("no error; read ") + QString::fromStdString(value.dump());
    } catch (const FormatError &error) {
        return error.message();
    }
}

// For example nested(3) is "[[[]]]", a flow list three levels deep whose dump is the same text; 64
// levels are read and 65 rejected.
QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// Ten values, each level ten copies of the one before: 10^9 values at level 9.
QByteArray aliasBomb()
{
    QByteArray text = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    // Levels 1 to 8 each add one line whose list holds ten aliases of the previous anchor, so the
    // text stays a few hundred bytes while each line multiplies the expansion by ten.
    for (int level = 1; level <= 8; ++level) {
        const QByteArray previous = "*a" + QByteArray::number(level - 1);
        QByteArrayList items;
        for (int i = 0; i < 10; ++i)
            items << previous;
        text += "a" + QByteArray::number(level) + ": &a" + QByteArray::number(level) + " [" + items.join(", ") + "]\n";
    }
    return text;
}

} // namespace

class TestYamlReader : public QObject
{
    Q_OBJECT

private slots:
    // Each scalar is read as the value of key v and compared as compact JSON, so quoting or a tag
    // decides the type before the plain-scalar rules apply.
    void scalarTyping_data()
    {
        QTest::addColumn<QByteArray>("scalar");
        QTest::addColumn<QByteArray>("json");

        QTest::newRow("plain integer") << QByteArray("4242") << QByteArray("4242");
        QTest::newRow("double-quoted digits") << QByteArray("\"4242\"") << QByteArray("\"4242\"");
        QTest::newRow("single-quoted digits") << QByteArray("'4242'") << QByteArray("\"4242\"");
        QTest::newRow("literal block digits") << QByteArray("|\n  4242\n") << QByteArray("\"4242\\n\"");
        QTest::newRow("signed integers") << QByteArray("[-17, +17, -0, 007]") << QByteArray("[-17,17,0,7]");
        QTest::newRow("hex and octal") << QByteArray("[0x1F, 0xff, 0o17]") << QByteArray("[31,255,15]");
        // Prefixes without valid digits, binary notation and underscore separators are all read as
        // text.
        QTest::newRow("not hex or octal") << QByteArray("[0x, 0o8, 0b101, 1_000]")
                                          << QByteArray("[\"0x\",\"0o8\",\"0b101\",\"1_000\"]");
        QTest::newRow("integer limits")
            << QByteArray("[9223372036854775807, -9223372036854775808, 18446744073709551615]")
            << QByteArray("[9223372036854775807,-9223372036854775808,18446744073709551615]");
        QTest::newRow("reals") << QByteArray("[2.5e3, .5, 1., -1.5, +2.25, 1E2]")
                               << QByteArray("[2500.0,0.5,1.0,-1.5,2.25,100.0]");
        QTest::newRow("booleans") << QByteArray("[true, True, TRUE, false, False, FALSE]")
                                  << QByteArray("[true,true,true,false,false,false]");
        QTest::newRow("nulls") << QByteArray("[null, Null, NULL, ~, ]") << QByteArray("[null,null,null,null]");
        QTest::newRow("empty value") << QByteArray("") << QByteArray("null");
        // YAML 1.1 forms that the core schema reads as text.
        QTest::newRow("yaml 1.1 words") << QByteArray("[yes, no, on, off, y, n]")
                                        << QByteArray("[\"yes\",\"no\",\"on\",\"off\",\"y\",\"n\"]");
        QTest::newRow("addresses and durations") << QByteArray("[192.168.100.1, 10m, 1:20, 0.0.0.0/0]")
                                                 << QByteArray("[\"192.168.100.1\",\"10m\",\"1:20\",\"0.0.0.0/0\"]");
        // The non-specific tag ! forces text, while !!int converts the quoted "7" to an integer
        // and !!float turns 1 into 1.0.
        QTest::newRow("tags") << QByteArray("[!!str 4242, ! 12, !!float 1, !!int \"7\", !!bool true]")
                              << QByteArray("[\"4242\",\"12\",1.0,7,true]");
        QTest::newRow("escapes") << QByteArray("\"caf\\u00e9 \\t \\/\"") << QByteArray("\"caf\u00e9 \\t /\"");
    }

    void scalarTyping()
    {
        QFETCH(QByteArray, scalar);
        QFETCH(QByteArray, json);
        const ordered_json document = readYaml(bytes("v: " + scalar));
        QCOMPARE(QByteArray::fromStdString(document.at("v").dump()), json);
    }

    void infiniteAndNotANumber()
    {
        // Checked with isinf and isnan because dump writes non-finite numbers as null, which would
        // hide the sign; the mixed-case spellings are all accepted.
        const ordered_json document = readYaml("[.inf, -.Inf, .NAN, +.INF]");
        QVERIFY(std::isinf(document[0].get<double>()) && document[0].get<double>() > 0);
        QVERIFY(std::isinf(document[1].get<double>()) && document[1].get<double>() < 0);
        QVERIFY(std::isnan(document[2].get<double>()));
        QVERIFY(std::isinf(document[3].get<double>()));
    }

    // The rows show that key order follows the file, that the merge key << stays an ordinary key
    // holding a copy of the aliased mapping, that an alias can stand as a key, and that empty,
    // comment-only, marked and byte-order-marked texts read like their bare content.
    void documents_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("json");

        QTest::newRow("file order") << QByteArray("b: 1\na:\n  z: 1\n  y: 2\n")
                                    << QByteArray("{\"b\":1,\"a\":{\"z\":1,\"y\":2}}");
        QTest::newRow("json text") << QByteArray("{\"b\": [1, 2.5, \"x\", null, true], \"a\": {}}")
                                   << QByteArray("{\"b\":[1,2.5,\"x\",null,true],\"a\":{}}");
        QTest::newRow("aliases copied, merge key ordinary")
            << QByteArray("base: &b {x: 1}\nuse:\n  <<: *b\n  y: 2\nboth: [*b, *b]\n")
            << QByteArray("{\"base\":{\"x\":1},\"use\":{\"<<\":{\"x\":1},\"y\":2},\"both\":[{\"x\":1},{\"x\":1}]}");
        QTest::newRow("anchored key") << QByteArray("a: &k name\n*k : 1\n") << QByteArray("{\"a\":\"name\",\"name\":1}");
        QTest::newRow("scalar document") << QByteArray("hello\n") << QByteArray("\"hello\"");
        QTest::newRow("list document") << QByteArray("- a\n- b\n") << QByteArray("[\"a\",\"b\"]");
        QTest::newRow("empty text") << QByteArray("") << QByteArray("null");
        QTest::newRow("comments and blanks") << QByteArray("# nothing\n   \n\n") << QByteArray("null");
        QTest::newRow("explicit start and end") << QByteArray("---\na: 1\n...\n") << QByteArray("{\"a\":1}");
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF" "a: 1\n") << QByteArray("{\"a\":1}");
        QTest::newRow("64 levels") << nested(64) << nested(64);
    }

    void documents()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, json);
        QCOMPARE(QByteArray::fromStdString(readYaml(bytes(input)).dump()), json);
    }

    // The first line of the error text: position and reason.
    void rejects_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("firstLine");

        QTest::newRow("second document") << QByteArray("a: 1\n---\nb: 2\n")
                                         << "Error on line 2, column 1: Only expected one document.";
        QTest::newRow("second bare document") << QByteArray("a: 1\n...\nb: 2\n")
                                              << "Error on line 3, column 1: Did not find expected <document start>.";
        QTest::newRow("repeated key") << QByteArray("a: 1\nb: 2\na: 3\n")
                                      << "Error on line 3, column 1: Duplicate mapping key.";
        // The quoted and plain spellings of a count as the same key, so duplicates are found by
        // text, not by quoting style.
        QTest::newRow("repeated key, quoted and plain") << QByteArray("x:\n  a: 1\n  \"a\": 2\n")
                                                        << "Error on line 3, column 3: Duplicate mapping key.";
        // Column 10 is the opening quote of the second "a", since {"a": 1, and the space fill
        // columns 1 to 9.
        QTest::newRow("repeated key in json") << QByteArray("{\"a\": 1, \"a\": 2}")
                                              << "Error on line 1, column 10: Duplicate mapping key.";
        // Columns count characters, not bytes.
        QTest::newRow("column after non-ascii") << QByteArray("{\"\xC3\xA9\": 1, \"\xC3\xA9\": 2}")
                                                << "Error on line 1, column 10: Duplicate mapping key.";
        QTest::newRow("unterminated quote") << QByteArray("a: \"abc\n")
                                            << "Error on line 2, column 1: Found unexpected end of stream while scanning a quoted scalar.";
        QTest::newRow("unclosed flow list") << QByteArray("a: [1, 2\nb: 3\n")
                                            << "Error on line 2, column 2: Did not find expected ',' or ']' while parsing a flow sequence.";
        QTest::newRow("invalid utf-8") << QByteArray("a: b\nc: \xFF\n") << "Error on line 2, column 4: Invalid UTF-8.";
        QTest::newRow("overlong utf-8") << QByteArray("a: \xC0\xAF") << "Error on line 1, column 4: Invalid UTF-8.";
        QTest::newRow("encoded surrogate") << QByteArray("a: \xED\xA0\x80") << "Error on line 1, column 4: Invalid UTF-8.";
        QTest::newRow("truncated sequence") << QByteArray("a: \xE2\x82") << "Error on line 1, column 4: Invalid UTF-8.";
        // The explicit length 6 keeps the NUL and the c after it; the NUL is the fifth character,
        // hence column 5.
        QTest::newRow("nul byte") << QByteArray("a: b\0c", 6) << "Error on line 1, column 5: Control characters are not allowed.";
        QTest::newRow("undefined alias") << QByteArray("a: *x\n") << "Error on line 1, column 4: Undefined alias *x.";
        QTest::newRow("alias bomb") << aliasBomb() << "Error on line 6, column 45: Aliases expand to more than 1000000 values.";
        QTest::newRow("65 levels") << nested(65) << "Error on line 1, column 65: Nesting deeper than 64 levels.";
        QTest::newRow("alias past 64 levels") << QByteArray("a: &a " + nested(60) + "\nb: [[[[[*a]]]]]\n")
                                              << "Error on line 2, column 9: Nesting deeper than 64 levels.";
        QTest::newRow("unsupported tag") << QByteArray("a: !!binary aGk=\n")
                                         << "Error on line 1, column 4: The tag !!binary is not supported for this value.";
        QTest::newRow("tag not matching value") << QByteArray("a: !!int abc\n")
                                                << "Error on line 1, column 4: The tag !!int is not supported for this value.";
        QTest::newRow("integer out of range") << QByteArray("a: 18446744073709551616\n")
                                              << "Error on line 1, column 4: Integer out of range.";
    }

    void rejects()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, firstLine);
        // Only the first line is compared; the excerpt lines that follow it are checked in the
        // excerpt tests.
        QCOMPARE(readError(input).section(u'\n', 0, 0), firstLine);
    }

    // These failures are TypeError rather than FormatError, so readError cannot be used; the
    // column is where the key starts, such as 2 after the brace in {~: b} and 3 after "? ".
    void keysMustBeText_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("message");

        QTest::newRow("integer") << QByteArray("1: a\n") << "Mapping keys must be text, but the key on line 1, column 1 is an integer.";
        QTest::newRow("nested boolean") << QByteArray("a:\n  true: b\n")
                                        << "Mapping keys must be text, but the key on line 2, column 3 is a boolean.";
        QTest::newRow("null") << QByteArray("{~: b}") << "Mapping keys must be text, but the key on line 1, column 2 is null.";
        QTest::newRow("real") << QByteArray("a: {1.5: x}") << "Mapping keys must be text, but the key on line 1, column 5 is a real.";
        QTest::newRow("list") << QByteArray("? [a]\n: b\n") << "Mapping keys must be text, but the key on line 1, column 3 is a list.";
        // The alias *m at column 5 is judged by what it resolves to, a mapping.
        QTest::newRow("aliased mapping") << QByteArray("a: &m {x: 1}\nb: {*m : 2}\n")
                                         << "Mapping keys must be text, but the key on line 2, column 5 is a mapping.";
    }

    void keysMustBeText()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, message);
        try {
            readYaml(bytes(input));
            QFAIL("read a mapping with a key that is not text");
        } catch (const TypeError &error) {
            QCOMPARE(error.message(), message);
        }
    }

    // The marker line repeats the characters before the column with every non-tab turned into a
    // space and tabs kept, then a caret; here {"a": 1, and the tab give eight spaces, a tab and
    // the caret.
    void excerptMarksTheColumn()
    {
        // A tab before the column stays a tab under it, so the caret lines up.
        QCOMPARE(readError("{\"a\": 1,\t\"a\": 2}"),
                 QStringLiteral("Error on line 1, column 10: Duplicate mapping key.\n"
                                "1 | {\"a\": 1,\t\"a\": 2}\n"
                                "  |         \t^"));
        QCOMPARE(readError("list:\n  - a\nlist: b\n"),
                 QStringLiteral("Error on line 3, column 1: Duplicate mapping key.\n"
                                "3 | list: b\n"
                                "  | ^"));
    }

    void excerptOfLongLineIsWindowed()
    {
        // Minified JSON is one long line: show only the part around the error.
        QByteArrayList entries;
        for (int i = 0; i < 500; ++i)
            entries << "\"host" + QByteArray::number(i) + "\":[\"203.0.113." + QByteArray::number(i % 250) + ":4242\"]";
        // host250 already exists at index 250, so the copy inserted at index 300 is the duplicate,
        // far from both ends of the one-line document.
        entries.insert(300, "\"host250\":[]");
        const QStringList lines = readError("{" + entries.join(',') + "}").split(u'\n');
        QCOMPARE(lines.size(), 3);
        // The excerpt is cut to under 100 characters and marked with ... where text was dropped on
        // each side.
        QVERIFY2(lines[1].size() < 100, qPrintable(lines[1]));
        QVERIFY(lines[1].startsWith(QLatin1String("1 | ...")));
        QVERIFY(lines[1].endsWith(QLatin1String("...")));
        // The gutters "1 | " and "  | " have the same width, so the caret's index in the marker
        // line is also the index of the error in the excerpt line.
        const qsizetype caret = lines[2].indexOf(u'^');
        QCOMPARE(lines[1].mid(caret, 9), QStringLiteral("\"host250\""));
    }

    void largeMappingKeepsOrder()
    {
        QByteArray text;
        // Keys are written from k99999 down to k0, so matching the first and last keys shows
        // insertion order kept; sorted keys would put k0 first.
        for (int i = 99999; i >= 0; --i)
            text += "k" + QByteArray::number(i) + ": " + QByteArray::number(i) + "\n";
        const ordered_json document = readYaml(bytes(text));
        QCOMPARE(document.size(), std::size_t(100000));
        QCOMPARE(document.begin().key(), std::string("k99999"));
        QCOMPARE((--document.end()).key(), std::string("k0"));
        QCOMPARE(document.at("k4242").get<int>(), 4242);

        QCOMPARE(readError(text + "k50000: again\n").section(u'\n', 0, 0),
                 QStringLiteral("Error on line 100001, column 1: Duplicate mapping key."));
    }

    // Qt sets the C library's locale from the environment; in a locale with a
    // decimal comma, strtod would read "2.5" as 2.
    void numbersIgnoreTheLocale()
    {
        // The locale is built into a temporary directory with localedef and found through LOCPATH,
        // so the test does not rely on locales installed on the machine.
        QTemporaryDir locales;
        QVERIFY(locales.isValid());
        QProcess localedef;
        localedef.start(QStringLiteral("localedef"),
                        {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
                         locales.filePath(QStringLiteral("de_DE.UTF-8"))});
        const bool finished = localedef.waitForFinished(120000);
        if (!finished) {
            localedef.kill();
            localedef.waitForFinished(5000);
        }
        if (!finished || localedef.exitStatus() != QProcess::NormalExit || localedef.exitCode() != 0)
            QSKIP("localedef could not build a de_DE locale here");

        const QByteArray oldLocPath = qgetenv("LOCPATH");
        // setlocale with a null name only queries; the result is copied because the pointer it
        // returns may be overwritten by the next setlocale call.
        const std::string oldLocale = std::setlocale(LC_ALL, nullptr);
        qputenv("LOCPATH", QFile::encodeName(locales.path()));
        const bool switched = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        ordered_json document;
        if (switched)
            document = readYaml("a: 2.5\nb: [1.5e3, .25]\n");
        // The previous locale and LOCPATH are restored before any QSKIP or QCOMPARE, since either
        // returns from the function and would otherwise leave the German locale set for later
        // tests.
        std::setlocale(LC_ALL, oldLocale.c_str());
        qputenv("LOCPATH", oldLocPath);
        if (!switched)
            QSKIP("the de_DE locale could not be selected");

        // Under a decimal-comma reading, 2.5 would stop at the dot; the expected dump keeps 2.5,
        // 1500.0 and 0.25.
        QCOMPARE(QByteArray::fromStdString(document.dump()), QByteArray("{\"a\":2.5,\"b\":[1500.0,0.25]}"));
    }
};

QTEST_GUILESS_MAIN(TestYamlReader)
#include "test_yaml_reader.moc"
