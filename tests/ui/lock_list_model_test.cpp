#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

#include "application.h"
#include "discovery/sorting.h"
#include "lock_list_model.h"
#include "state_images.h"

using namespace vardentil;

namespace {

LockRow row(int mark, std::vector<std::string> texts) { return LockRow{mark, std::move(texts), false, {}, {}, {}}; }

// Rows with ties in every column, so that the order of equal rows shows.
LockList sortFixture() {
    return {
        row(kMarkFound, {"c:\\DATA\\a\\PARADOX.LCK", "N/A", "14/03/2025 09:26:52"}),
        row(kMarkRemoved, {"c:\\DATA\\B\\PARADOX.LCK", "N/A", "01/05/2024"}),
        row(kMarkDirLock, {"c:\\DATA\\PDOXUSRS.LCK", "DIRLOCK", "14/03/2025 09:26:52"}),
        row(kMarkFound, {"c:\\DATA\\\xc3\xa9\\PARADOX.NET", "N/A", "01/05/2024"}),
        row(kMarkFailed, {"c:\\DATA\\B\\PARADOX.LCK"}),  // left incomplete by an error
        row(kMarkFound, {"c:\\DATA\\B\\PDOXUSRS.LCK", "\\\\SERVER\\SHARE\\", "31/12/2023 23:59:58"}),
    };
}

QStringList files(const LockList& list) {
    QStringList result;
    for (const LockRow& r : list) result << QString::fromStdString(r.file());
    return result;
}

// Count of pixels that are not fully transparent.
int paintedPixels(const QIcon& icon, int size) {
    const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) != 0;
    }
    return count;
}

}  // namespace

class LockListModelTest : public QObject {
    Q_OBJECT

private slots:
    void showsTheRowsOfTheList() {
        LockListModel model;
        model.setList({row(kMarkDirLock, {"c:\\DATA\\PDOXUSRS.LCK", "DIRLOCK", "14/03/2025 09:26:52"}),
                       row(kMarkFound, {"c:\\DATA\\\xc3\xa9t\xc3\xa9\\PARADOX.LCK"})});
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.columnCount(), 4);
        QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("c:\\DATA\\PDOXUSRS.LCK"));
        QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("DIRLOCK"));
        QCOMPARE(model.index(0, 3).data().toString(), QStringLiteral("14/03/2025 09:26:52"));
        QCOMPARE(model.index(1, 1).data().toString(), QString::fromUtf8("c:\\DATA\\\u00e9t\u00e9\\PARADOX.LCK"));
        // A row that lacks texts shows empty cells.
        QVERIFY(!model.index(1, 2).data().isValid());
        QVERIFY(!model.index(1, 3).data().isValid());
        QVERIFY(!model.index(0, 0).data(Qt::DisplayRole).isValid());
        QVERIFY(!model.index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
        QVERIFY(!model.index(0, 0).data(Qt::ToolTipRole).toString().isEmpty());
        QVERIFY(model.flags(model.index(0, 1)) & Qt::ItemIsSelectable);
        QVERIFY(!(model.flags(model.index(0, 1)) & Qt::ItemIsEditable));
    }

    void placeholderHasNoImage() {
        LockListModel model;
        model.setList({row(kMarkPlaceholder, {kNoLockFilesFound})});
        QVERIFY(!model.index(0, 0).data(Qt::DecorationRole).isValid());
        QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("No lock files found"));
    }

    void replacingTheListIsOneReset() {
        LockListModel model;
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        model.setList(sortFixture());
        QCOMPARE(resets.count(), 1);
        QCOMPARE(inserts.count(), 0);
        QCOMPARE(model.rowCount(), 6);
    }

    void marksChangedRepaintsTheStateColumn() {
        LockListModel model;
        model.setList(sortFixture());
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.list()[0].mark = kMarkRemoved;
        model.marksChanged();
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes[0][0].toModelIndex(), model.index(0, 0));
        QCOMPARE(changes[0][1].toModelIndex(), model.index(5, 0));
    }

    void sortMatchesTheCoreSort_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("ascending");
        for (int column = 0; column < 4; ++column) {
            for (bool ascending : {true, false}) {
                QTest::addRow("column %d %s", column, ascending ? "ascending" : "descending") << column << ascending;
            }
        }
    }
    void sortMatchesTheCoreSort() {
        QFETCH(int, column);
        QFETCH(bool, ascending);
        const SortState state{column, ascending};
        LockList expected = sortFixture();
        sortRows(state, expected);

        LockListModel model;
        model.setList(sortFixture());
        const QPersistentModelIndex first(model.index(0, 1));
        const QPersistentModelIndex last(model.index(5, 2));
        QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.sortRows([&](const LockRow& a, const LockRow& b) { return compareRows(state, a, b); });

        QCOMPARE(files(model.list()), files(expected));
        QCOMPARE(layouts.count(), 1);
        QCOMPARE(resets.count(), 0);
        // Persistent indexes (selection, current row) follow their rows.
        QCOMPARE(first.data().toString(), QStringLiteral("c:\\DATA\\a\\PARADOX.LCK"));
        QCOMPARE(last.data().toString(), QStringLiteral("\\\\SERVER\\SHARE\\"));
        QCOMPARE(last.column(), 2);
    }

    void headerCaptions() {
        LockListModel model;
        QStringList captions;
        for (int c = 0; c < model.columnCount(); ++c) captions << model.headerData(c, Qt::Horizontal).toString();
        QCOMPARE(captions, (QStringList{"", "File", "Net File Path", "Modified"}));
    }

    void stateImagesAreDrawn() {
        StateImages images;
        for (int mark = kMarkFound; mark <= kMarkDirLock; ++mark) {
            QVERIFY2(paintedPixels(images.forMark(mark), 16) > 20, qPrintable(QString::number(mark)));
            for (int other = kMarkFound; other < mark; ++other) {
                QVERIFY(images.forMark(mark).pixmap(16).toImage() != images.forMark(other).pixmap(16).toImage());
            }
        }
        QVERIFY(images.forMark(kMarkPlaceholder).isNull());
        QVERIFY(images.forMark(4).isNull());
        QVERIFY(paintedPixels(StateImages::applicationIcon(), 32) > 400);
        QVERIFY(paintedPixels(StateImages::applicationIcon(), 256) > 256 * 256 / 2);  // scales, crisp
    }

    void errorBoxText_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter gets a full stop") << "Cannot open file c:\\TEMP\\~temp1.lck"
                                                 << "Cannot open file c:\\TEMP\\~temp1.lck.";
        QTest::newRow("full stop stays single") << "Invalid argument." << "Invalid argument.";
        QTest::newRow("digit comes after '.'") << "Error 42" << "Error 42.";
        QTest::newRow("slash comes after '.'") << "in c:/" << "in c:/.";
        QTest::newRow("'!' comes before '.'") << "Stop!" << "Stop!";
        QTest::newRow("')' comes before '.'") << "failed (busy)" << "failed (busy)";
        QTest::newRow("'-' comes before '.'") << "a-" << "a-";
        QTest::newRow("space comes before '.'") << "trailing " << "trailing ";
        QTest::newRow("non-ASCII comes after '.'") << QString::fromUtf8("caf\u00e9") << QString::fromUtf8("caf\u00e9.");
        QTest::newRow("empty stays empty") << "" << "";
    }
    void errorBoxText() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(QString::fromStdString(vardentil::errorBoxText(message.toStdString())), shown);
    }

    void applicationIdentity() {
        configureApplication(*qApp);
        QCOMPARE(QApplication::applicationName(), QStringLiteral("Vardentil"));
        QCOMPARE(QApplication::applicationVersion(), QStringLiteral("1.0.0.1"));
        QCOMPARE(qApp->property("applicationDescription").toString(),
                 QStringLiteral("Utility for removing BDE lock files"));
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("vardentil"));
        QVERIFY(!QApplication::windowIcon().isNull());
    }
};

QTEST_MAIN(LockListModelTest)
#include "lock_list_model_test.moc"
