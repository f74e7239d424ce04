/*
 * Data-driven QtTest cases check PasswordCodec's lenient Base64 reader and its password decoding
 * against inputs built by the fixture's PasswordEncoder. Each _data slot fills a table, and the
 * matching slot fetches one row per run and compares the codec's output with the expected bytes. A
 * round trip works only if encoder and decoder agree on the two 13-byte intermediate keys x1 and
 * x2, and on how x2 + x1 + key is normalised before it is hashed. One codec member serves every
 * row and slot.
 */
#include "passwordcodec.h"
#include "passwordfixture.h"

#include <QtTest>

#include <random>

class TestPasswordCodec : public QObject
{
    Q_OBJECT

private slots:
    void lenientBase64_data();
    void lenientBase64();
    void decode_data();
    void decode();
    void readingStops_data();
    void readingStops();
    void malformedIntermediateKey_data();
    void malformedIntermediateKey();
    void randomIntermediateKeysRoundTrip();

private:
    // Created once with the test object and reused by every row of every slot.
    PasswordCodec codec;
};

// Four characters give three bytes. A leftover of two characters (12 bits) gives one byte, three
// characters (18 bits) give two, and a single character (6 bits) gives nothing. Padding, a
// character outside the standard alphabet or a non-ASCII byte ends the reading, and nothing after
// it is decoded.
void TestPasswordCodec::lenientBase64_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("full group") << QByteArray("QUJD") << QByteArray("ABC");
    // Six characters are one group plus two: 3 bytes from the group and 1 from the 12 leftover
    // bits, so 4 bytes in all.
    QTest::newRow("two left over") << QByteArray("QUJDRA") << QByteArray("ABCD");
    QTest::newRow("three left over") << QByteArray("QUJDREU") << QByteArray("ABCDE");
    // The fifth character carries only 6 bits, less than a byte, so only the first group's three
    // bytes come out.
    QTest::newRow("one left over gives nothing") << QByteArray("QUJDR") << QByteArray("ABC");
    QTest::newRow("padding") << QByteArray("QUJDRA==") << QByteArray("ABCD");
    // The first '=' ends the reading even when valid groups follow it.
    QTest::newRow("text after padding ignored") << QByteArray("QUI=QUJD") << QByteArray("AB");
    QTest::newRow("newline stops") << QByteArray("QUJD\nREVG") << QByteArray("ABC");
    // '-' is in the URL-safe alphabet but not the standard one, so reading stops there.
    QTest::newRow("url-safe char stops") << QByteArray("QUJD-REVG") << QByteArray("ABC");
    // '+' and '/' are the standard alphabet's last two symbols and must decode like letters;
    // fromHex keeps the expected bytes exact.
    QTest::newRow("plus and slash") << QByteArray("+/+/") << QByteArray::fromHex("fbffbf");
    QTest::newRow("non-ASCII stops") << QByteArray("QUJD\xC3\xA9REVG") << QByteArray("ABC");
}

void TestPasswordCodec::lenientBase64()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QCOMPARE(codec.lenientBase64Decode(input), expected);
}

void TestPasswordCodec::decode_data()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("expected");

    // Input too short for the tails, or not Base64 at all, decodes to an empty password instead of
    // failing.
    QTest::newRow("empty input") << QByteArray() << QByteArray();
    // 25 decoded bytes: one short of the two 13-byte tails.
    QTest::newRow("25 bytes") << QByteArray(25, 'x').toBase64() << QByteArray();
    // Encoding an empty password gives the 26-byte minimum, which decodes to an empty payload.
    QTest::newRow("26 bytes, no payload") << PasswordEncoder::encode(QByteArray()) << QByteArray();
    QTest::newRow("not base64 at all") << QByteArray("!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!") << QByteArray();

    const QList<QByteArray> passwords = {
        "a",
        "secret",
        "p@ss=word+/ with spaces",
        QByteArray(u8"密碼-Üniçødé"),
        QByteArray(u8"🔑key"), // outside the basic plane
        QByteArray(200, 'z'),
    };
    // Tags use the hex of at most 24 bytes, so each tag is plain ASCII and the 200-byte row keeps
    // a short name.
    for (const QByteArray &plain : passwords)
        QTest::newRow(("round trip " + plain.left(24).toHex()).constData()) << PasswordEncoder::encode(plain) << plain;
}

void TestPasswordCodec::decode()
{
    QFETCH(QByteArray, encoded);
    QFETCH(QByteArray, expected);
    QCOMPARE(codec.decodePassword(encoded), expected);
}

void TestPasswordCodec::readingStops_data()
{
    QTest::addColumn<QByteArray>("cut");

    QTest::newRow("equals sign") << QByteArray("=");
    QTest::newRow("space") << QByteArray(" ");
    QTest::newRow("newline") << QByteArray("\n");
    QTest::newRow("url-safe minus") << QByteArray("-");
    QTest::newRow("url-safe underscore") << QByteArray("_");
    QTest::newRow("non-ASCII byte") << QByteArray("\xC3\xA9");
}

// Whatever follows the first "=" or foreign character is ignored, wherever it stands.
void TestPasswordCodec::readingStops()
{
    QFETCH(QByteArray, cut);
    const QByteArray plain = "correct horse battery staple";
    QByteArray encoded = PasswordEncoder::encode(plain);
    // Trailing padding is removed first; otherwise the encoder's own '=' would already end the
    // reading, and the cut placed after it would test nothing.
    while (encoded.endsWith('='))
        encoded.chop(1);

    // At the end: the password still decodes.
    QCOMPARE(codec.decodePassword(encoded + cut + "QUJDREVG"), plain);
    // In the middle: the rest is dropped, so the tails are read from the truncated data.
    const int at = encoded.size() - 8;
    const QByteArray truncated = encoded.left(at);
    const QByteArray result = codec.decodePassword(truncated + cut + encoded.mid(at));
    // Decoding must match decoding the truncated text alone, which shows nothing after the cut is
    // read; the next check shows the cut really changed the outcome.
    QCOMPARE(result, codec.decodePassword(truncated));
    QVERIFY(result != plain);
}

void TestPasswordCodec::malformedIntermediateKey_data()
{
    QTest::addColumn<QByteArray>("x1");
    QTest::addColumn<QByteArray>("x2");
    QTest::addColumn<QByteArray>("hashedSeed"); // written out by hand: x2 + x1 + key as the decoder must hash it

    const QByteArray key = PasswordEncoder::key();
    // Every malformed byte in these rows is expected to become these three bytes in the seed.
    const QByteArray fffd = "\xEF\xBF\xBD";

    // The seed is x2, then x1, then the key. 0xFF can never appear in valid UTF-8, so it is
    // replaced in place.
    QTest::newRow("0xFF in x1") << QByteArray("abc") + '\xFF' + "defghijkl" << QByteArray("ABCDEFGHIJKLM")
                                << QByteArray("ABCDEFGHIJKLM") + "abc" + fffd + "defghijkl" + key;
    QTest::newRow("lone continuation in x2") << QByteArray("abcdefghijklm") << '\x80' + QByteArray("BCDEFGHIJKLM")
                                             << fffd + "BCDEFGHIJKLM" + "abcdefghijklm" + key;
    // 0xFE and 0xFF are replaced one by one, so two bytes yield two copies of fffd.
    QTest::newRow("two bytes that start nothing") << QByteArray("abcdefghijk\xFE\xFF") << QByteArray("ABCDEFGHIJKLM")
                                                  << QByteArray("ABCDEFGHIJKLM") + "abcdefghijk" + fffd + fffd + key;
    // A zero byte is hashed as it is, not taken as the end of the text.
    QTest::newRow("zero byte") << QByteArray("abcdef\0ghijkl", 13) << QByteArray("ABCDEFGHIJKLM")
                               << QByteArray("ABCDEFGHIJKLM") + QByteArray("abcdef\0ghijkl", 13) + key;
    // A well-formed multi-byte character is left alone.
    QTest::newRow("valid two-byte character") << QByteArray("abcdefghijk\xC3\xA9") << QByteArray("ABCDEFGHIJKLM")
                                              << QByteArray("ABCDEFGHIJKLM") + "abcdefghijk\xC3\xA9" + key;
}

void TestPasswordCodec::malformedIntermediateKey()
{
    QFETCH(QByteArray, x1);
    QFETCH(QByteArray, x2);
    QFETCH(QByteArray, hashedSeed);
    // A mistyped row of another length fails here, before any decoding.
    QCOMPARE(x1.size(), 13);
    QCOMPARE(x2.size(), 13);

    const QByteArray plain = u8"密碼 pass";
    // encodeWithHashInput lets the row choose the exact bytes hashed, so decoding succeeds only if
    // the codec normalises x2 + x1 + key to hashedSeed.
    QCOMPARE(codec.decodePassword(PasswordEncoder::encodeWithHashInput(plain, x1, x2, hashedSeed)), plain);

    // The fixture's own normalisation agrees with the hand-written seed.
    QCOMPARE(PasswordEncoder::replaceMalformedUtf8(x2 + x1 + PasswordEncoder::key()), hashedSeed);

    // Hashing the raw bytes would give another key, so the normalisation is what decides the result.
    const QByteArray raw = x2 + x1 + PasswordEncoder::key();
    // In the zero-byte and valid-character rows the raw bytes already equal the seed, so there is
    // no other key to contrast.
    if (raw != hashedSeed)
        QVERIFY(codec.decodePassword(PasswordEncoder::encodeWithHashInput(plain, x1, x2, raw)) != plain);
}

// Random intermediate keys (mostly not valid UTF-8) must all round trip; a fixed seed keeps it repeatable.
void TestPasswordCodec::randomIntermediateKeysRoundTrip()
{
    std::mt19937 generator(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    const QByteArray plain = u8"Über-Passwort 42";
    // 300 rounds of 26 random bytes each. A failure prints both keys in hex, so the round can be
    // rerun with encode.
    for (int round = 0; round < 300; ++round) {
        QByteArray x1(13, '\0'), x2(13, '\0');
        for (int i = 0; i < 13; ++i) {
            x1[i] = static_cast<char>(byte(generator));
            x2[i] = static_cast<char>(byte(generator));
        }
        const QByteArray encoded = PasswordEncoder::encode(plain, x1, x2);
        if (codec.decodePassword(encoded) != plain)
            QFAIL(qPrintable("round " + QString::number(round) + ": x1=" + x1.toHex() + " x2=" + x2.toHex()));
    }
}

// The moc include below is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestPasswordCodec)
#include "tst_passwordcodec.moc"
