/*
 * Checks the table model of lock files against a real LockSession, and beside it the mark pictures
 * and the application's identity. ListedSession starts the session on a MemoryPlatform with a
 * fixed list in place of the scan, polls until the session is idle and resets the model when rows
 * were replaced. A test builds its rows with row() or takes sortFixture(), then reads cells, flags
 * and signals from the model. The picture tests need no session: they render icons and count or
 * compare pixels.
 */
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

#include "application.h"
#include "controller/lock_session.h"
#include "lock_list_model.h"
#include "mark_images.h"
#include "support/row_texts.h"
#include "support/sample_tree.h"

using namespace vardentil;
using namespace vardentil::test;

namespace {

// A session whose rows come from `rows` instead of a walk, listed at once.
class ListedSession {
public:
    // The polling stops after 1000 rounds of 5 ms, about five seconds, so a listing that never
    // ends fails a test's row checks instead of hanging the run.
    explicit ListedSession(LockList rows) : session(platform, options(std::move(rows))) {
        session.activate();
        // The listing starts inside reset(), so that a change it makes to the rows falls within
        // the reset that the views are told of.
        model.reset([this] { session.startListing(); });
        for (int i = 0; i < 1000 && session.busy(); ++i) {
            QTest::qWait(5);
            const Update update = session.collect();
            // collect() has replaced the rows by now; the empty reset just tells the views to read
            // them again.
            if (update.rowsReplaced) model.reset([] {});
        }
    }

    // Static, because the constructor calls it before the session exists. The scan function holds
    // its own copy of the rows, so each listing starts from the same ones.
    static SessionOptions options(LockList rows) {
        SessionOptions o;
        o.list = [rows](Platform&, LockList& list, const std::string&, const ScanOptions&) {
            list = rows;
            return true;
        };
        return o;
    }

    // The order counts: session takes platform, model takes session and tester takes model, and
    // members are built from top to bottom. The tester thus already watches the first listing,
    // which the constructor's body starts.
    MemoryPlatform platform;
    LockSession session;
    LockListModel model{session};
    // Checks what every change of the model promises its views (resets, sorts, repaints).
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
};

LockRow row(Mark mark, std::vector<std::string> texts, std::optional<DosDateTime> modified = std::nullopt) {
    LockRow r = rowWithTexts(mark, texts);
    if (modified) r.modified = modified;
    return r;
}

// Rows with ties in every column, so that the order of equal rows shows.
LockList sortFixture() {
    // Rows 0 and 2 share a time, rows 1 and 3 another, and rows 1 and 4 a file. The file of row 0
    // and the net path of row 5 occur once, and by them the reorder test knows these rows again.
    return {
        row(Mark::Found, {"c:\\DATA\\a\\PARADOX.LCK", "N/A", "14/03/2025 09:26:52"}, dosTime(2025, 3, 14, 9, 26, 52)),
        row(Mark::Removed, {"c:\\DATA\\B\\PARADOX.LCK", "N/A", "01/05/2024"}, dosTime(2024, 5, 1, 0, 0, 0)),
        row(Mark::DirLock, {"c:\\DATA\\PDOXUSRS.LCK", "DIRLOCK", "14/03/2025 09:26:52"},
            dosTime(2025, 3, 14, 9, 26, 52)),
        row(Mark::Found, {"c:\\DATA\\\xc3\xa9\\PARADOX.NET", "N/A", "01/05/2024"}, dosTime(2024, 5, 1, 0, 0, 0)),
        row(Mark::Failed, {"c:\\DATA\\B\\PARADOX.LCK"}),  // left incomplete by an error
        row(Mark::Found, {"c:\\DATA\\B\\PDOXUSRS.LCK", "\\\\SERVER\\SHARE\\", "31/12/2023 23:59:58"},
            dosTime(2023, 12, 31, 23, 59, 58)),
    };
}

QStringList files(const QAbstractItemModel& model) {
    QStringList result;
    for (int r = 0; r < model.rowCount(); ++r) result << model.index(r, 1).data().toString();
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

// Count of strongly red pixels, the colour of the "removal failed" mark.
int redPixels(const QIcon& icon, int size) {
    const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // More than half opaque, bright in red and dark in the others: (220, 40, 40) at full
            // alpha counts, an orange of (220, 120, 40) or a faint edge pixel does not.
            count += qAlpha(p) > 128 && qRed(p) > 160 && qGreen(p) < 90 && qBlue(p) < 90;
        }
    }
    return count;
}

}  // namespace

// Qt Test runs each private slot as a test of its own, save a slot ending in _data, which supplies
// the rows for the slot of the same name.
class LockListModelTest : public QObject {
    Q_OBJECT

private slots:
    void showsTheRowsOfTheSession() {
        ListedSession s({row(Mark::DirLock, {"c:\\DATA\\PDOXUSRS.LCK", "DIRLOCK", "14/03/2025 09:26:52"}),
                         row(Mark::Found, {"c:\\DATA\\\xc3\xa9t\xc3\xa9\\PARADOX.LCK"}),
                         row(Mark::Found, {"c:\\K\xf6ln\\PARADOX.LCK", "N/A", ""})});
        const LockListModel& model = s.model;
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.columnCount(), 5);
        // File below the listed drive (c:\\); its tooltip has it whole.
        QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("DATA\\PDOXUSRS.LCK"));
        QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("DIRLOCK"));
        QCOMPARE(model.index(0, 3).data().toString(), QStringLiteral("14/03/2025 09:26:52"));
        QCOMPARE(model.index(1, 1).data().toString(), QString::fromUtf8("DATA\\\u00e9t\u00e9\\PARADOX.LCK"));
        // The byte f6 is not valid UTF-8 here, so it shows as the four characters \xf6 instead of
        // being lost; the UTF-8 name in the row above comes out decoded.
        QCOMPARE(model.index(2, 1).data().toString(), QStringLiteral("K\\xf6ln\\PARADOX.LCK"));
        // A row that lacks texts shows empty cells.
        QVERIFY(!model.index(1, 2).data().isValid());
        QVERIFY(!model.index(1, 3).data().isValid());
        QVERIFY(!model.index(0, 0).data(Qt::DisplayRole).isValid());
        QVERIFY(!model.index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
        QCOMPARE(model.index(0, 0).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("c:\\DATA\\PDOXUSRS.LCK\nDirectory lock, never removed"));
        QVERIFY(model.flags(model.index(0, 1)) & Qt::ItemIsSelectable);
        QVERIFY(!(model.flags(model.index(0, 1)) & Qt::ItemIsEditable));
    }

    void unreadRowsHaveTheirOwnImageAndReason() {
        LockRow unread = row(Mark::Unread, {"c:\\PDOXUSRS.LCK", "", ""});
        unread.reason = "permission denied";
        ListedSession s({unread});
        QVERIFY(!s.model.index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
        // Every cell's tooltip: the path, what the picture means, why.
        for (int c = 0; c < kColumnCount; ++c) {
            QCOMPARE(s.model.index(0, c).data(Qt::ToolTipRole).toString(),
                     QStringLiteral("c:\\PDOXUSRS.LCK\nCould not be read, never removed\nCould not be read: permission "
                                    "denied"));
        }
    }

    // An empty listing still has one row, which carries the message.
    void nothingFoundRowHasNoImage() {
        ListedSession s({});
        QCOMPARE(s.model.rowCount(), 1);
        QVERIFY(!s.model.index(0, 0).data(Qt::DecorationRole).isValid());
        // An invalid value passes too, as it also turns into an empty string.
        QCOMPARE(s.model.index(0, 2).data().toString(), QString());
        QCOMPARE(s.model.index(0, 3).data(Qt::ToolTipRole).toString(), QStringLiteral("No lock files found"));
        QCOMPARE(s.model.index(0, 1).data().toString(), QStringLiteral("No lock files found"));
    }

    void aListingIsOneReset() {
        ListedSession s({});
        // The spies are connected after the listing, so its own resets are not counted.
        QSignalSpy resets(&s.model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&s.model, &QAbstractItemModel::rowsInserted);
        s.model.reset([] {});
        QCOMPARE(resets.count(), 1);
        QCOMPARE(inserts.count(), 0);
    }

    void marksChangedRepaintsEveryRow() {
        ListedSession s(sortFixture());
        QSignalSpy changes(&s.model, &QAbstractItemModel::dataChanged);
        s.model.marksChanged();
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes[0][0].toModelIndex(), s.model.index(0, 0));
        // Row 5 and column 4 are the last of six rows and five columns, so one signal covers the
        // whole table.
        QCOMPARE(changes[0][1].toModelIndex(), s.model.index(5, 4));
        // The texts too: a removal that gives a leftover its name back changes its File.
        QVERIFY(changes[0][2].value<QList<int>>().contains(Qt::DisplayRole));
    }

    void reorderMovesPersistentIndexesWithTheirRows_data() {
        QTest::addColumn<int>("column");
        for (int column = 0; column < 4; ++column) QTest::addRow("column %d", column) << column;
    }
    // Views keep selection and current cell as persistent indexes, so a sort must move these with
    // their rows. The expected order comes from sortRows() on a second copy of the fixture, given
    // the same single click, and so follows the sort rules without repeating them here.
    void reorderMovesPersistentIndexesWithTheirRows() {
        QFETCH(int, column);
        ListedSession s(sortFixture());
        const QPersistentModelIndex first(s.model.index(0, 1));
        const QPersistentModelIndex last(s.model.index(5, 2));
        QSignalSpy layouts(&s.model, &QAbstractItemModel::layoutChanged);
        QSignalSpy resets(&s.model, &QAbstractItemModel::modelReset);
        LockList expected = sortFixture();
        SortState state;
        state.columnClick(columnAt(column).value());
        sortRows(state, expected);
        s.model.reorder([&] { return s.session.sortByColumn(columnAt(column).value()); });

        QStringList wanted;
        // Below the listed drive, c:\\ (three characters).
        for (const LockRow& r : expected) wanted << QString::fromStdString(r.file).mid(3);
        QCOMPARE(files(s.model), wanted);
        // A layout change lets persistent indexes survive; a reset would make them invalid.
        QCOMPARE(layouts.count(), 1);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(first.data().toString(), QStringLiteral("DATA\\a\\PARADOX.LCK"));
        QCOMPARE(last.data().toString(), QStringLiteral("\\\\SERVER\\SHARE\\"));
        QCOMPARE(last.column(), 2);
    }

    void headerCaptionsAndTip() {
        ListedSession s({});
        QStringList captions;
        for (int c = 0; c < s.model.columnCount(); ++c) captions << s.model.headerData(c, Qt::Horizontal).toString();
        QCOMPARE(captions, (QStringList{"", "File", "Net File Path", "Modified", "Status"}));
        QVERIFY(s.model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString().contains("directory lock"));
        QVERIFY(!s.model.headerData(1, Qt::Horizontal, Qt::ToolTipRole).isValid());
    }

    void stateImagesAreDrawnAndDistinct() {
        MarkImages images;
        const int count = static_cast<int>(MarkPicture::Count);
        // Picture values run from 0 to Count - 1, so a new enumerator before Count is tested
        // without a change here.
        for (int picture = 0; picture < count; ++picture) {
            const auto drawn = static_cast<MarkPicture>(picture);
            // At every size the window draws them (100 % to 200 %).
            for (const int size : {16, 20, 24, 32}) {
                // The minimum grows with the size: 20 pixels at 16, 25 at 20, 30 at 24 and 40 at
                // 32.
                QVERIFY2(paintedPixels(images.forPicture(drawn), size) > 20 * size / 16,
                         qPrintable(QString::number(picture)));
            }
            for (int other = 0; other < picture; ++other) {
                QVERIFY(images.forPicture(drawn).pixmap(16).toImage() !=
                        images.forPicture(static_cast<MarkPicture>(other)).pixmap(16).toImage());
            }
        }
        QVERIFY(images.forPicture(MarkPicture::None).isNull());
        QVERIFY(images.forPicture(MarkPicture::Count).isNull());
    }

    void applicationIconIsNoFailedMark() {
        const QIcon icon = MarkImages::applicationIcon();
        QVERIFY(paintedPixels(icon, 32) > 400);
        // QIcon::pixmap() may return less than the size asked for, so an icon with nothing but
        // small images would miss the 32768 pixels.
        QVERIFY(paintedPixels(icon, 256) > 256 * 256 / 2);  // scales, crisp
        MarkImages images;
        // Shows first that redPixels() does find the failed mark's red; without this the zeros
        // below would prove nothing.
        QVERIFY(redPixels(images.forPicture(MarkPicture::Failed), 16) > 10);  // what the test looks for
        QCOMPARE(redPixels(icon, 16), 0);
        QCOMPARE(redPixels(icon, 32), 0);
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
