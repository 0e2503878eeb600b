// marvoli-dump's manual and shell completion follow its options: each option
// that --help lists is in the man page made from it and among the words the
// completion offers, and the completion offers the values an option takes.
#include "Application.h"
#include "DumpOptions.h"
#include "TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {
// Takes the long options from the help text itself, so a new option is checked without a change
// here. Only a line with exactly two spaces before the option counts: "  -h, --help" gives
// "--help", while an option named inside a description is passed over.
QStringList helpOptions() {
    const QString help = ParseDumpOptions({"marvoli-dump", "--help"}).text;
    QStringList options;
    const QRegularExpression option(QStringLiteral("^  (?:-h, )?(--[a-z-]+)"),
                                    QRegularExpression::MultilineOption);
    for (auto it = option.globalMatch(help); it.hasNext();)
        options << it.next().captured(1);
    return options;
}

// What the completion offers for the words typed so far, the last one being completed.
QStringList completions(const QStringList& words) {
    QProcess bash;
    // After the shift, the arguments left are the typed words. The command's name takes index 0,
    // so their number is the index of the last one: for "--area" and "" COMP_CWORD is 2, the empty
    // word.
    const QString script = QStringLiteral(
        "source \"$1\"; shift; COMP_WORDS=(marvoli-dump \"$@\"); COMP_CWORD=$#; _marvoli_dump; "
        "printf '%s\\n' \"${COMPREPLY[@]}\"");
    // The "bash" after the script fills $0, which makes the completion file $1.
    bash.start(QStringLiteral("bash"),
               QStringList{"-c", script, "bash", MARVOLI_COMPLETION} + words);
    if (!bash.waitForFinished(10000))
        return {QStringLiteral("bash did not end")};
    // With no candidates printf still prints one empty line; skipping empty parts turns it into
    // the empty list that the row "a number to type" expects.
    return QString::fromLocal8Bit(bash.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}
} // namespace

class TestDumpManual : public QObject {
    Q_OBJECT
private slots:
    void everyOptionInTheManualAndTheCompletion() {
        const QStringList options = helpOptions();
        // Without a floor, a help text that the pattern no longer matches and a completion that
        // offers nothing would agree with each other and pass.
        QVERIFY(options.size() > 15);
        const QString manual = QString::fromUtf8(readFile(MARVOLI_MAN_PAGE));
        QVERIFY(manual.startsWith(".TH MARVOLI-DUMP 1 "));
        QStringList offered = completions({"--"});
        for (const QString& option : options) {
            // An entry's term: "\fB\-\-baud \fIRATE\fR".
            const QRegularExpression term(
                QStringLiteral("^\\\\fB(\\\\-h, )?%1[ \\\\]")
                    .arg(QRegularExpression::escape(QString(option).replace("-", "\\-"))),
                QRegularExpression::MultilineOption);
            // The name must be followed by a space, as before a value, or by a backslash, as in a
            // font change, so an entry for --reconnect does not satisfy a search for --rec.
            QVERIFY2(manual.contains(term), qPrintable(option));
            // Each option found is struck off once, so what remains after the loop is a word that
            // the help does not list or one offered twice.
            QVERIFY2(offered.removeOne(option), qPrintable(option));
        }
        QVERIFY2(offered.isEmpty(), qPrintable(offered.join(u' ')));
    }

    void valuesOffered_data() {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("option by its start") << QStringList{"--rec"} << QStringList{"--reconnect"};
        QTest::newRow("areas") << QStringList{"--area", ""} << QStringList{"DB", "DM", "DF", "DT"};
        QTest::newRow("segment commands")
            << QStringList{"--seg-cmd", "B"} << QStringList{"BS", "BB"};
        QTest::newRow("address commands")
            << QStringList{"--adr-cmd", ""} << QStringList{"ST", "BT"};
        QTest::newRow("switch rates")
            << QStringList{"--switch", "1"} << QStringList{"19200", "115200"};
        QTest::newRow("a number to type") << QStringList{"--reconnect", ""} << QStringList{};
    }
    void valuesOffered() {
        QFETCH(QStringList, words);
        // QTEST fetches the "offered" column itself. The lists are compared in order, so the rows
        // must name the values in the order the completion gives them.
        QTEST(completions(words), "offered");
    }
};

MARVOLI_TEST_MAIN(TestDumpManual)
#include "tst_dumpmanual.moc"
