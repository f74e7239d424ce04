/*
 * Checks FormData, a reader for multipart/form-data bodies, in two steps. boundaryOf takes a
 * Content-Type value and returns the boundary, or nothing when the value does not describe such a
 * form. parse splits a body on a given boundary into a map from field name to value. It returns
 * nothing when the body is malformed, so a single bad part rejects the whole form. The limit test
 * builds bodies around FormData::maxFields and reads the tooMany flag that parse sets through its
 * optional third argument.
 */
#include "formdata.h"

#include <QTest>

#include <map>
#include <optional>
#include <string>

using Fields = std::map<std::string, std::string>;
// This lets QTest carry std::optional<Fields> in a data column. addColumn and QFETCH need the type
// to be registered.
Q_DECLARE_METATYPE(std::optional<Fields>)

// The service reads form bodies itself, so that forms without fields are accepted.
class tst_ServiceForm : public QObject
{
    Q_OBJECT

private slots:
    void boundary_data();
    void boundary();
    void parse_data();
    void parse();
    void fieldsBeyondTheLimit_data();
    void fieldsBeyondTheLimit();
};

void tst_ServiceForm::boundary_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("boundary"); // null: not a form

    // Surrounding quotes are removed from the returned boundary.
    QTest::newRow("quoted, as Qt sends it")
        << QByteArray("multipart/form-data; boundary=\"boundary_.oOo._MTk=\"") << QByteArray("boundary_.oOo._MTk=");
    QTest::newRow("bare") << QByteArray("multipart/form-data; boundary=abc") << QByteArray("abc");
    // The media type and parameter name match in any case and with extra spaces, and parameters
    // after the boundary are ignored.
    QTest::newRow("case and spaces") << QByteArray("Multipart/Form-Data ;  BOUNDARY=abc ; charset=utf-8")
                                     << QByteArray("abc");
    QTest::newRow("other multipart type") << QByteArray("multipart/mixed; boundary=abc") << QByteArray();
    QTest::newRow("url-encoded") << QByteArray("application/x-www-form-urlencoded") << QByteArray();
    QTest::newRow("no boundary") << QByteArray("multipart/form-data") << QByteArray();
    QTest::newRow("empty boundary") << QByteArray("multipart/form-data; boundary=\"\"") << QByteArray();
    QTest::newRow("unterminated quote") << QByteArray("multipart/form-data; boundary=\"abc") << QByteArray();
}

void tst_ServiceForm::boundary()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, boundary);
    const auto result = FormData::boundaryOf(contentType.toStdString());
    // The null QByteArray() in a row means a refusal. Any other value, even an empty one, means a
    // boundary is expected.
    QCOMPARE(result.has_value(), !boundary.isNull());
    if (result)
        QCOMPARE(QByteArray::fromStdString(*result), boundary);
}

void tst_ServiceForm::parse_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<std::optional<Fields>>("expected");

    // Each part starts with the delimiter "--b". Its trailing CRLF belongs to the delimiter that
    // follows, not to the value.
    const QByteArray userPart = "--b\r\nContent-Disposition: form-data; name=\"username\"\r\n\r\ndemo@oru.local\r\n";
    const QByteArray passwordPart = "--b\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\np\xc3\xa4ss\r\n";

    // A body that holds only the closing delimiter gives an empty map, which is not the same as no
    // result.
    QTest::newRow("form without fields") << QByteArray("--b--\r\n") << std::optional<Fields>(Fields{});
    QTest::newRow("two fields") << userPart + passwordPart
            + "--b--\r\n" << std::optional<Fields>(Fields{{"username", "demo@oru.local"}, {"password", "p\xc3\xa4ss"}});
    // Text before the first delimiter is skipped. Header names match in any case, other part
    // headers are allowed, and the name may be unquoted. The final line break is optional.
    QTest::newRow("preamble, part headers and no final line break") << QByteArray(
        "ignored\r\n--b\r\nContent-Type: text/plain\r\ncontent-disposition: form-data; "
        "name=cache_key\r\n\r\nUS\r\n--b--") << std::optional<Fields>(Fields{{"cache_key", "US"}});
    QTest::newRow("empty value") << QByteArray(
        "--b\r\nContent-Disposition: form-data; name=\"cache_key\"\r\n\r\n\r\n--b--")
                                 << std::optional<Fields>(Fields{{"cache_key", ""}});
    // A value may hold line breaks and text that only resembles the delimiter.
    QTest::newRow("value with line breaks")
        << QByteArray("--b\r\nContent-Disposition: form-data; name=\"v\"\r\n\r\na\r\n--bx\r\nc\r\n--b--\r\n")
        << std::optional<Fields>(Fields{{"v", "a\r\n--bx\r\nc"}});
    // When a name repeats, the first value is kept and later ones are dropped without rejecting
    // the form.
    QTest::newRow("first of a repeated name wins")
        << userPart + "--b\r\nContent-Disposition: form-data; name=\"username\"\r\n\r\nother\r\n--b--\r\n"
        << std::optional<Fields>(Fields{{"username", "demo@oru.local"}});

    // Every row from here on expects no result at all.
    QTest::newRow("empty body") << QByteArray() << std::optional<Fields>();
    QTest::newRow("other boundary") << QByteArray("--c--\r\n") << std::optional<Fields>();
    QTest::newRow("cut off in a value") << QByteArray(userPart.left(userPart.size() - 6)) << std::optional<Fields>();
    QTest::newRow("no closing delimiter") << userPart << std::optional<Fields>();
    QTest::newRow("part without a name") << QByteArray("--b\r\nContent-Disposition: form-data\r\n\r\nx\r\n--b--\r\n")
                                         << std::optional<Fields>();
    QTest::newRow("part without headers end")
        << QByteArray("--b\r\nContent-Disposition: form-data; name=\"x\"\r\nx\r\n--b--\r\n") << std::optional<Fields>();
    QTest::newRow("not form-data") << QByteArray("--b\r\nContent-Disposition: attachment; name=\"x\"\r\n\r\nx\r\n--b--")
                                   << std::optional<Fields>();
    // "--bxyz" does not match the delimiter for boundary "b", and nothing else follows it.
    QTest::newRow("garbage after delimiter") << QByteArray("--bxyz\r\n") << std::optional<Fields>();
}

void tst_ServiceForm::parse()
{
    QFETCH(QByteArray, body);
    QFETCH(std::optional<Fields>, expected);
    // The boundary is passed bare, the way boundaryOf returns it. The delimiters in the bodies are
    // that boundary with two dashes in front.
    const auto fields = FormData::parse(body.toStdString(), "b");
    QCOMPARE(fields.has_value(), expected.has_value());
    if (fields)
        QVERIFY(*fields == *expected);
}

void tst_ServiceForm::fieldsBeyondTheLimit_data()
{
    QTest::addColumn<int>("parts");
    QTest::addColumn<bool>("accepted");
    // The count given to maxFields is allowed. One part more is refused.
    QTest::newRow("at the limit") << int(FormData::maxFields) << true;
    QTest::newRow("one more") << int(FormData::maxFields) + 1 << false;
    QTest::newRow("a thousand") << 1000 << false;
}

void tst_ServiceForm::fieldsBeyondTheLimit()
{
    QFETCH(int, parts);
    QFETCH(bool, accepted);
    std::string body;
    for (int i = 0; i < parts; ++i)
        body += "--b\r\nContent-Disposition: form-data; name=\"f" + std::to_string(i) + "\"\r\n\r\nv\r\n";
    body += "--b--\r\n";
    bool tooMany = false;
    const auto fields = FormData::parse(body, "b", &tooMany);
    QCOMPARE(fields.has_value(), accepted);
    // The flag is set exactly when parts were refused for their count, so a caller can tell too
    // many fields from a malformed body.
    QCOMPARE(tooMany, !accepted);
    if (fields)
        QCOMPARE(int(fields->size()), parts);
}

QTEST_GUILESS_MAIN(tst_ServiceForm)
#include "tst_serviceform.moc"
