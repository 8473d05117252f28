#include "romfix/disasm/listing.h"
#include "tests/support/romfix_fixtures.h"

#include <QRegularExpression>
#include <QtTest>

#include <random>

using namespace romfix::disasm;
using namespace romfix::testing;

namespace {

QStringList toStrings(const std::vector<std::string>& lines) {
    QStringList out;
    for (const std::string& line : lines)
        out << QString::fromStdString(line);
    return out;
}

QStringList listingOf(const romfix::Image& image, std::int32_t headerEnd,
                      const std::vector<SiteMark>& sites = {}) {
    return toStrings(listing(image, headerEnd, walkCode(image, headerEnd), sites));
}

// A line of code: address, then its bytes in hex ("FC 6E 4A", not "FCB").
bool isCodeLine(const QString& line) {
    static const QRegularExpression code(R"(^[0-9A-F]{4}  [0-9A-F]{2}( |$))");
    return code.match(line).hasMatch();
}

// The number of image bytes a listing line stands for.
int bytesOnLine(const QString& line) {
    const QString body = line.mid(6);
    if (isCodeLine(line))
        return int(body.left(14).trimmed().size() + 1) / 3;
    if (body.startsWith("FDB "))
        return 2;
    if (body.startsWith("FCC \""))
        return int(body.indexOf('"', 5)) - 5;
    if (body.startsWith("FCB "))
        return int(body.section("  ;", 0, 0).count('$'));
    return -1;
}

}  // namespace

class ListingTest : public QObject {
    Q_OBJECT

private slots:
    void smallImageLineForLine() {
        const QByteArray bytes =
            headerStart() + hex("F8 50 20 D8 41 42 80"  // title entry "AB"
                                "00"                    // list end: header end 0x15
                                "10 AE 9F C8 80"        // 0015  LDY [$C880]
                                "86 9F"                 // 001A  LDA #$9F
                                "B7 D0 02"              // 001C  STA $D002
                                "20 03"                 // 001F  BRA $0024
                                "BD F1 8B"              // 0021  data
                                "86 39"                 // 0024  LDA #$39, its operand an RTS
                                "27 FD"                 // 0026  BEQ $0025
                                "26 01"                 // 0028  BNE $002B
                                "7E 10 8E"              // 002A  JMP $108E, its operand LDY #$1234 ...
                                "12 34"                 // 002D  ... which ends here
                                "01"                    // 002F  undefined opcode
                                "00 11 22 33 44 55 66 77 88 99 AA BB CC");  // 0030  data
        const std::vector<SiteMark> sites{{0x1D, "store"}, {0x21, "INTALL"}, {0x32, "other"}};
        const QStringList expected{
            R"(0000  FCC "g GCE ")",
            R"(0006  FCC "1983")",
            R"(000A  FCB $80)",
            R"(000B  FDB $FD0D)",
            R"(000D  FCB $F8,$50,$20,$D8)",
            R"(0011  FCC "AB")",
            R"(0013  FCB $80)",
            R"(0014  FCB $00)",
            R"(0015  10 AE 9F C8 80  LDY [$C880])",
            R"(001A  86 9F           LDA #$9F)",
            R"(001C  B7 D0 02        STA $D002  ; store)",
            R"(001F  20 03           BRA $0024)",
            R"(0021  FCB $BD,$F1,$8B  ; INTALL)",
            R"(0024  86 39           LDA #$39  ; also entered at $0025)",
            R"(0026  27 FD           BEQ $0025)",
            R"(0028  26 01           BNE $002B)",
            R"(002A  7E 10 8E        JMP $108E  ; also entered at $002B)",
            R"(002D  FCB $12,$34  ; rest of the instruction at $002B)",
            R"(002F  FCB $01  ; undefined opcode)",
            R"(0030  FCB $00,$11)",
            R"(0032  FCB $22,$33,$44,$55,$66,$77,$88,$99  ; other)",
            R"(003A  FCB $AA,$BB,$CC)",
        };
        QCOMPARE(listingOf(toImage(bytes), 0x15, sites), expected);
    }

    // A data run breaks where a traced instruction starts; two sites on one
    // line are both marked.
    void dataBreaksAtCodeAndSitesShareALine() {
        const QByteArray bytes =
            cartridge(hex("20 03"     // 000E  BRA $0013
                          "AA BB CC"  // 0010  data
                          "39"));     // 0013  RTS
        const QStringList expected{
            R"(0000  FCC "g GCE ")",    R"(0006  FCC "1983")",
            R"(000A  FCB $80)",         R"(000B  FDB $FD0D)",
            R"(000D  FCB $00)",         R"(000E  20 03           BRA $0013  ; one; two)",
            R"(0010  FCB $AA,$BB,$CC)", R"(0013  39              RTS)",
        };
        QCOMPARE(listingOf(toImage(bytes), 14, {{0x0F, "two"}, {0x0E, "one"}}), expected);
    }

    // A header whose title list does not close at the header end is listed
    // as plain bytes; unprintable header text as FCB.
    // Words read as jump table entries are FDB lines; the word where the
    // table ended is data again.
    void jumpTableAsFdb() {
        const romfix::Image image = toImage(cartridge(hex("8E 00 16 AD 96 20 FE 12 00 1B 00 1C 12 39 39")));
        QCOMPARE(listingOf(image, 14).mid(5), (QStringList{
                                                  "000E  8E 00 16        LDX #$0016",
                                                  "0011  AD 96           JSR [A,X]",
                                                  "0013  20 FE           BRA $0013",
                                                  "0015  FCB $12",
                                                  "0016  FDB $001B",
                                                  "0018  FDB $001C",
                                                  "001A  FCB $12",
                                                  "001B  39              RTS",
                                                  "001C  39              RTS",
                                              }));
    }

    // An entry inside an instruction at another alignment is named there.
    void rejectedEntryIsNamed() {
        const romfix::Image image = toImage(cartridge(hex("8E 00 16 AD 96 20 FE 12 00 0F 00 1A 39")));
        QCOMPARE(listingOf(image, 14).mid(5),
                 (QStringList{
                     "000E  8E 00 16        LDX #$0016  ; entry $000F found from $0011 not taken: inside an "
                     "instruction at another alignment",
                     "0011  AD 96           JSR [A,X]",
                     "0013  20 FE           BRA $0013",
                     "0015  FCB $12,$00,$0F,$00,$1A,$39",
                 }));
    }

    void headerThatDoesNotParse_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("headerEnd");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("header end before the list end")
            << cartridge(hex("39")) << 12
            << QStringList{"0000  FCB $67,$20,$47,$43,$45,$20,$31,$39", "0008  FCB $38,$33,$80,$FD",
                           "000C  0D 00           TST <$00", "000E  39              RTS"};
        QTest::newRow("header end past the image")
            << headerStart() << 20
            << QStringList{"0000  FCB $67,$20,$47,$43,$45,$20,$31,$39", "0008  FCB $38,$33,$80,$FD,$0D"};
        QTest::newRow("quote and control bytes in the texts")
            << QByteArray("g GCE 19\"3") + hex("80 FD 0D F8 50 20 D8 41 0D 80 00") << 24
            << QStringList{R"(0000  FCC "g GCE ")",
                           "0006  FCB $31,$39,$22,$33",
                           "000A  FCB $80",
                           "000B  FDB $FD0D",
                           "000D  FCB $F8,$50,$20,$D8",
                           "0011  FCB $41,$0D",
                           "0013  FCB $80",
                           "0014  FCB $00"};
    }

    void headerThatDoesNotParse() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, headerEnd);
        QFETCH(QStringList, expected);
        QCOMPARE(listingOf(toImage(bytes), headerEnd), expected);
    }

    // Whatever the bytes, each one is on exactly one line, in order.
    void everyByteListedOnce() {
        std::mt19937 random(11);
        for (int round = 0; round < 200; ++round) {
            QByteArray code;
            const int length = int(random() % 300);
            for (int i = 0; i < length; ++i)
                code.append(char(random() & 0xFF));
            const romfix::Image image = toImage(cartridge(code));
            const QStringList lines = listingOf(image, 14);
            int next = 0;
            for (const QString& line : lines) {
                QCOMPARE(line.left(4).toInt(nullptr, 16), next);
                const int count = bytesOnLine(line);
                QVERIFY2(count > 0, qPrintable(line));
                next += count;
            }
            QCOMPARE(next, int(image.size()));
        }
    }

    // A program of our own, assembled by hand: its listing reads as its
    // source, and only its table is data.
    void handAssembledProgramReadsAsItsSource() {
        const QByteArray image =
            QByteArray("g GCE 1983") + hex("80 FD 0D"
                                           "F8 50 20 D8 44 45 4D 4F 80"  // "DEMO"
                                           "00"                          // header end 0x17
                                           "10 CE CB EA"                 // 0017 start: LDS #$CBEA
                                           "CE C8 80"                    // 001B        LDU #$C880
                                           "8E 00 3A"                    // 001E        LDX #table
                                           "A6 80"                       // 0021 loop:  LDA ,X+
                                           "27 06"                       // 0023        BEQ done
                                           "A7 C0"                       // 0025        STA ,U+
                                           "8D 08"                       // 0027        BSR twice
                                           "20 F6"                       // 0029        BRA loop
                                           "BD F1 92"                    // 002B done:  JSR $F192
                                           "7E 00 17"                    // 002E        JMP start
                                           "34 06"                       // 0031 twice: PSHS A,B
                                           "48"                          // 0033        ASLA
                                           "E6 62"                       // 0034        LDB 2,S
                                           "D7 80"                       // 0036        STB <$80
                                           "35 86"                       // 0038        PULS A,B,PC
                                           "01 02 03 00");               // 003A table: FCB $01,$02,$03,$00
        const QStringList source{
            R"(FCC "g GCE ")",
            R"(FCC "1983")",
            R"(FCB $80)",
            R"(FDB $FD0D)",
            R"(FCB $F8,$50,$20,$D8)",
            R"(FCC "DEMO")",
            R"(FCB $80)",
            R"(FCB $00)",
            R"(LDS #$CBEA)",
            R"(LDU #$C880)",
            R"(LDX #$003A)",
            R"(LDA ,X+)",
            R"(BEQ $002B)",
            R"(STA ,U+)",
            R"(BSR $0031)",
            R"(BRA $0021)",
            R"(JSR $F192)",
            R"(JMP $0017)",
            R"(PSHS A,B)",
            R"(ASLA)",
            R"(LDB 2,S)",
            R"(STB <$80)",
            R"(PULS A,B,PC)",
            R"(FCB $01,$02,$03,$00)",
        };
        const romfix::Image bytes = toImage(image);
        const CodeWalk walk = walkCode(bytes, 0x17);
        QStringList text;
        for (const QString& line : toStrings(listing(bytes, 0x17, walk))) {
            const QString body = line.mid(6);  // behind the address
            text << (isCodeLine(line) ? body.mid(16) : body);
        }
        QCOMPARE(text, source);
        QCOMPARE(walk.coverage(), 35.0 / 39);
    }
};

QTEST_APPLESS_MAIN(ListingTest)
#include "listing_test.moc"
