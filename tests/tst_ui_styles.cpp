/*
 * Checks the application's style sheets in two ways. The text checks pass a sheet through
 * parse_rules, which turns it into a map of selectors and declarations, and compare single values
 * with the expected ones. The drawing checks put a sheet on real widgets, grab them into an image
 * and sample pixels at points chosen to hit a border or a background. Most tests come in pairs:
 * the slot ending in _data fills a table, and the slot of the same name runs once per row and
 * fetches the columns by name, so column names and fetched variables must agree.
 */
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleFactory>
#include <QToolTip>
#include <QtTest>

#include "constants.h"
#include "ui_styles.h"

using namespace ui_styles;

namespace {

using Declarations = QMap<QString, QString>;
using Rules = QMap<QString, Declarations>;  // selector ("" for a sheet without selector) → declarations

// Reads a sheet into selector → property → value; fails the test on anything that is not
// "selectors { property: value; ... }" or a bare list of declarations.
Rules parse_rules(const QString &sheet)
{
    Rules rules;
    // A property given twice keeps its last value, as in CSS: "color: red; color: blue" ends up as
    // blue.
    const auto read_declarations = [](const QString &body) {
        Declarations decls;
        for (const QString &part : body.split(';', Qt::SkipEmptyParts)) {
            // SkipEmptyParts drops only parts of length zero. The line break after the last
            // semicolon survives it as a part made of white space.
            if (part.trimmed().isEmpty())
                continue;
            // Only the first colon separates, so a value may hold more of them: "image:
            // url(:/x.png)" gives the property image and the value url(:/x.png). An index of -1
            // means no colon, 0 means no property name, and both are reported. The warning does
            // not stop the parse, and it fails a test only where failOnWarning has been set up, as
            // named_sheets_are_well_formed does.
            const int colon = part.indexOf(':');
            if (colon <= 0 || part.mid(colon + 1).trimmed().isEmpty())
                qWarning("malformed declaration: %s", qPrintable(part));
            decls[part.left(colon).trimmed()] = part.mid(colon + 1).trimmed();
        }
        return decls;
    };
    // A sheet without a brace is one bare list of declarations. It has no selector to file it
    // under, so it goes under the empty one.
    if (!sheet.contains('{')) {
        rules[QString()] = read_declarations(sheet);
        return rules;
    }
    // Splitting at the closing brace leaves chunks of the form "selectors { body". The white space
    // after the last rule forms a chunk too and is passed over.
    for (const QString &chunk : sheet.split('}', Qt::SkipEmptyParts)) {
        if (chunk.trimmed().isEmpty())
            continue;
        const QStringList halves = chunk.split('{');
        // A good chunk has exactly one opening brace. A missing closing brace joins two rules into
        // one chunk with three halves, and stray text without a brace gives one half. Skipping
        // these also keeps halves[1] within range.
        if (halves.size() != 2) {
            qWarning("malformed rule: %s", qPrintable(chunk));
            continue;
        }
        const Declarations decls = read_declarations(halves[1]);
        // A rule such as "QLineEdit, QSpinBox { ... }" is filed under both names, so a test can
        // ask for either alone. When a selector turns up again, the new declarations are merged
        // into the earlier ones and win where the property is the same. Specificity is not
        // modelled.
        for (const QString &selector : halves[0].split(','))
            rules[selector.trimmed()].insert(decls);
    }
    return rules;
}

QString value_of(const QString &sheet, const QString &selector, const QString &property)
{
    // An unknown selector or property gives an empty string, so a misspelt lookup shows up as a
    // failed comparison with an empty actual value.
    return parse_rules(sheet).value(selector).value(property);
}

// Pixels compared with a small tolerance: antialiasing and rounding may move a channel slightly.
bool near(const QColor &actual, const QString &expected, int tolerance = 6)
{
    // Each channel is judged on its own and alpha is ignored. With the default tolerance, #404040
    // (64 in each channel) accepts channels from 58 to 70.
    const QColor e(expected);
    return qAbs(actual.red() - e.red()) <= tolerance && qAbs(actual.green() - e.green()) <= tolerance
        && qAbs(actual.blue() - e.blue()) <= tolerance;
}

QColor pixel(QWidget &w, const QPoint &at)
{
    // grab() renders the widget and its children without the widget having to be on screen. The
    // point counts pixels of the image, which are the widget's own coordinates as long as the
    // device pixel ratio is 1.
    return w.grab().toImage().pixelColor(at);
}

} // namespace

class UiStylesTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the other slots. Native styles draw buttons and frames differently from
    // platform to platform, so a fixed style keeps the sampled pixels comparable. The application
    // takes ownership of the style object.
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

    void named_sheets_are_well_formed_data()
    {
        QTest::addColumn<QString>("sheet");
        // The using directive makes the theme's names visible beside the global ones, so
        // MENU_STYLE is qualified in both places to say which of the two is meant. A sheet is
        // covered by this test only if it has an entry here.
        const QList<QPair<const char *, QString>> sheets = {
            {"STYLE_APP", STYLE_APP}, {"MENU_STYLE", ui_styles::MENU_STYLE},
            {"STYLE_BUTTON_DEFAULT", STYLE_BUTTON_DEFAULT}, {"STYLE_BUTTON_PRIMARY", STYLE_BUTTON_PRIMARY},
            {"STYLE_BUTTON_DANGER", STYLE_BUTTON_DANGER}, {"STYLE_BUTTON_SECONDARY", STYLE_BUTTON_SECONDARY},
            {"STYLE_INPUT", STYLE_INPUT}, {"STYLE_INPUT_LIGHT", STYLE_INPUT_LIGHT},
            {"STYLE_LABEL_PRIMARY", STYLE_LABEL_PRIMARY}, {"STYLE_LABEL_SECONDARY", STYLE_LABEL_SECONDARY},
            {"STYLE_LABEL_ACCENT", STYLE_LABEL_ACCENT}, {"STYLE_SEPARATOR", STYLE_SEPARATOR},
            {"STYLE_SCROLLBAR", STYLE_SCROLLBAR}, {"STYLE_SCROLLBAR_STASH", STYLE_SCROLLBAR_STASH},
            {"STYLE_TB_ADD", STYLE_TB_ADD}, {"STYLE_TB_REMOVE", STYLE_TB_REMOVE},
            {"STYLE_TB_EXPORT", STYLE_TB_EXPORT}, {"STYLE_TB_SORT", STYLE_TB_SORT},
            {"STYLE_TB_NAV", STYLE_TB_NAV}, {"STYLE_TB_UTIL", STYLE_TB_UTIL},
            {"STYLE_TOGGLE_ACTIVE", STYLE_TOGGLE_ACTIVE}, {"STYLE_TOGGLE_INACTIVE", STYLE_TOGGLE_INACTIVE},
            {"STYLE_PROGRESS_BAR", STYLE_PROGRESS_BAR}, {"STYLE_CANCEL_BTN_SMALL", STYLE_CANCEL_BTN_SMALL},
            {"STYLE_STATUS_LABEL", STYLE_STATUS_LABEL}, {"STYLE_COUNT_LABEL", STYLE_COUNT_LABEL},
            {"STYLE_ZOOM_LABEL", STYLE_ZOOM_LABEL}, {"STYLE_SIDEBAR_TOGGLE", STYLE_SIDEBAR_TOGGLE},
            {"STYLE_CARD_DEFAULT", STYLE_CARD_DEFAULT}, {"STYLE_CARD_SELECTED", STYLE_CARD_SELECTED},
            {"STYLE_CARD_DRAGOVER", STYLE_CARD_DRAGOVER}, {"STYLE_CARD_CHANGED", STYLE_CARD_CHANGED},
            {"STYLE_COLOR_BAR_EMPTY", STYLE_COLOR_BAR_EMPTY},
            {"STYLE_CARD_LABEL_TRANSPARENT", STYLE_CARD_LABEL_TRANSPARENT},
            {"STYLE_CHAR_COUNTER_OK", STYLE_CHAR_COUNTER_OK}, {"STYLE_CHAR_COUNTER_WARN", STYLE_CHAR_COUNTER_WARN},
            {"STYLE_NOTE_EDITOR", STYLE_NOTE_EDITOR}, {"STYLE_RELOAD_BTN", STYLE_RELOAD_BTN},
            {"STYLE_STASH_CONTAINER", STYLE_STASH_CONTAINER},
            {"STYLE_STASH_HEADER_INACTIVE", STYLE_STASH_HEADER_INACTIVE},
            {"STYLE_STASH_HEADER_ACTIVE", STYLE_STASH_HEADER_ACTIVE},
            {"STYLE_STASH_EMPTY_HINT", STYLE_STASH_EMPTY_HINT}, {"STYLE_STASH_SCROLL", STYLE_STASH_SCROLL},
            {"STYLE_SIDEBAR_ICON", STYLE_SIDEBAR_ICON}, {"STYLE_SIDEBAR_CLEAR", STYLE_SIDEBAR_CLEAR},
            {"STYLE_LB_REMOVE", STYLE_LB_REMOVE}, {"STYLE_LB_STASH", STYLE_LB_STASH},
            {"STYLE_DIALOG_BASE", STYLE_DIALOG_BASE}, {"STYLE_TABLE", STYLE_TABLE},
            {"STYLE_COLLISION_WARN", STYLE_COLLISION_WARN}, {"STYLE_DIALOG_INFO_LABEL", STYLE_DIALOG_INFO_LABEL},
            {"STYLE_DIALOG_FOLDER_LBL", STYLE_DIALOG_FOLDER_LBL},
            {"STYLE_CONTACT_PREFIX_EDIT", STYLE_CONTACT_PREFIX_EDIT},
            {"STYLE_ABOUT_TITLE", STYLE_ABOUT_TITLE}, {"STYLE_ABOUT_COPYRIGHT", STYLE_ABOUT_COPYRIGHT},
            {"STYLE_ABOUT_SECTION_HDR", STYLE_ABOUT_SECTION_HDR}, {"STYLE_ABOUT_KEY_LBL", STYLE_ABOUT_KEY_LBL},
            {"STYLE_ABOUT_DESC_LBL", STYLE_ABOUT_DESC_LBL}, {"STYLE_ABOUT_GRID_WIDGET", STYLE_ABOUT_GRID_WIDGET},
            {"constants MENU_STYLE", ::MENU_STYLE}, {"constants APP_STYLE", ::APP_STYLE},
        };
        for (const auto &[name, sheet] : sheets)
            QTest::newRow(name) << sheet;
    }
    // Qt ignores a sheet it cannot parse, so a syntax slip would silently drop a whole look.
    void named_sheets_are_well_formed()
    {
        QFETCH(QString, sheet);
        // Must come before the parsing and the polishing below, since it acts on warnings issued
        // after it. The pattern catches both the messages of parse_rules and Qt's own complaint
        // about a sheet it cannot read.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("malformed|Could not parse")));
        QVERIFY(!parse_rules(sheet).isEmpty());
        QWidget host;
        host.setStyleSheet(sheet);
        // The host owns both children. They inherit its sheet, so rules for buttons and labels are
        // resolved as well as those for a plain widget.
        auto *button = new QPushButton(QStringLiteral("x"), &host);
        auto *label = new QLabel(QStringLiteral("x"), &host);
        // A widget that is never shown is not polished by itself. Polishing here makes Qt resolve
        // the sheet while the warning filter is still in force.
        host.ensurePolished();
        button->ensurePolished();
        label->ensurePolished();
    }

    void constants_reexport_the_theme_sheets()
    {
        QCOMPARE(::MENU_STYLE, ui_styles::MENU_STYLE);
        QCOMPARE(::APP_STYLE, ui_styles::STYLE_APP);
        // Two empty strings would pass the comparison above, so the sheet must also have content.
        QVERIFY(!::APP_STYLE.isEmpty());
    }

    void style_button_picks_colours_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QStringList>("colours");  // background, hover, border colour, text
        QTest::addColumn<bool>("same_as_primary");
        // These lists follow the order of the colours column: background, hover, border, text.
        const QStringList plain = {"#2a2a2a", "#333333", "#404040", "#d0d0d0"};
        const QStringList primary = {"#2d6fab", "#245a9e", "#2d6fab", "#d0e8ff"};
        const QStringList danger = {"#c0392b", "#e74c3c", "#a93226", "#ffffff"};
        // The two flags come last in the argument list, so rows that set them must spell out every
        // argument before them, including this weight.
        const QString n = QStringLiteral("normal");
        QTest::newRow("defaults") << style_button() << plain << false;
        // The builder takes text before border, while the colours column has border before text.
        // That is why #040404 stands ahead of #030303 in the expected list.
        QTest::newRow("own colours") << style_button("#010101", "#020202", "#030303", "#040404")
                                     << QStringList{"#010101", "#020202", "#040404", "#030303"} << false;
        QTest::newRow("primary") << STYLE_BUTTON_PRIMARY << primary << true;
        QTest::newRow("danger") << STYLE_BUTTON_DANGER << danger << false;
        // With both flags set, primary wins over danger, and nothing of the danger colours is left
        // in the sheet.
        QTest::newRow("both flags give exactly primary")
            << style_button(BG_INPUT, BG_HOVER, TEXT_PRIMARY, BORDER_INPUT, 28, "4px 18px", 12, n, true, true)
            << primary << true;
        // The flag brings its own hover colour: #abcdef is passed in, yet #245a9e is expected.
        QTest::newRow("primary ignores hover argument")
            << style_button(BG_INPUT, "#abcdef", TEXT_PRIMARY, BORDER_INPUT, 28, "4px 18px", 12, n, true) << primary
            << true;
        QTest::newRow("danger ignores hover argument")
            << style_button(BG_INPUT, "#abcdef", TEXT_PRIMARY, BORDER_INPUT, 28, "4px 18px", 12, n, false, true)
            << danger << false;
        // Differs from the plain colours in background and border only; hover and text stay the
        // same.
        QTest::newRow("secondary") << STYLE_BUTTON_SECONDARY
                                   << QStringList{"#252525", "#333333", "#383838", "#d0d0d0"} << false;
    }
    void style_button_picks_colours()
    {
        QFETCH(QString, sheet);
        QFETCH(QStringList, colours);
        QFETCH(bool, same_as_primary);
        // The map is const, so looking up a missing key gives an empty value and inserts nothing.
        const Rules r = parse_rules(sheet);
        QCOMPARE(r["QPushButton"]["background"], colours[0]);
        QCOMPARE(r["QPushButton:hover"]["background"], colours[1]);
        QCOMPARE(r["QPushButton"]["border"], "1px solid " + colours[2]);
        QCOMPARE(r["QPushButton"]["color"], colours[3]);
        // The whole map is compared, so a declaration too many in the disabled rule fails just
        // like a missing one. The expected values are the same for every row: a disabled button
        // does not keep its variant's colours.
        const Declarations disabled = {{"background", "#1e1e1e"}, {"color", "#555555"}, {"border-color", "#383838"}};
        QCOMPARE(r["QPushButton:disabled"], disabled);
        // Comparing the full text covers what the colour checks leave out, such as padding, height
        // and font.
        if (same_as_primary)
            QCOMPARE(sheet, STYLE_BUTTON_PRIMARY);
    }

    void style_toolbar_btn_shapes_data()
    {
        QTest::addColumn<bool>("icon");
        QTest::addColumn<QString>("min_width");
        QTest::addColumn<QString>("font_size");
        QTest::addColumn<QString>("padding");
        QTest::newRow("text") << false << "78px" << "12px" << "0px 11px";
        QTest::newRow("icon") << true << "32px" << "16px" << "0px 6px";
    }
    void style_toolbar_btn_shapes()
    {
        QFETCH(bool, icon);
        QFETCH(QString, min_width);
        QFETCH(QString, font_size);
        QFETCH(QString, padding);
        // The icon flag changes minimum width, font size and padding, which come from the row.
        // Height, border and the two colours must be the same for both shapes, so they are written
        // out below.
        const QString sheet = style_toolbar_btn("#101010", "#202020", icon);
        QCOMPARE(_TB("#101010", "#202020", icon), sheet);
        const Rules r = parse_rules(sheet);
        QCOMPARE(r["QPushButton"]["min-width"], min_width);
        QCOMPARE(r["QPushButton"]["font-size"], font_size);
        QCOMPARE(r["QPushButton"]["padding"], padding);
        QCOMPARE(r["QPushButton"]["min-height"], QStringLiteral("32px"));
        QCOMPARE(r["QPushButton"]["border"], QStringLiteral("none"));
        QCOMPARE(r["QPushButton"]["background"], QStringLiteral("#101010"));
        QCOMPARE(r["QPushButton:hover"]["background"], QStringLiteral("#202020"));
    }

    void toolbar_presets_use_their_shape_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("expected");
        // Full texts are compared, so what style_toolbar_btn_shapes proves about the builder holds
        // for the presets too. The first four leave out the icon flag and get the text shape.
        QTest::newRow("add") << STYLE_TB_ADD << style_toolbar_btn("#1a6b3a", "#1f8348");
        QTest::newRow("remove") << STYLE_TB_REMOVE << style_toolbar_btn("#7a2020", "#a32828");
        QTest::newRow("export") << STYLE_TB_EXPORT << style_toolbar_btn("#1a4a6b", "#1f5f8a");
        QTest::newRow("sort") << STYLE_TB_SORT << style_toolbar_btn("#3a2a5a", "#4e3a78");
        // Nav and util pass true and so get the narrow icon shape, with a minimum width of 32px in
        // place of 78px.
        QTest::newRow("nav") << STYLE_TB_NAV << style_toolbar_btn("#252535", "#32324a", true);
        QTest::newRow("util") << STYLE_TB_UTIL << style_toolbar_btn("#1e1e1e", "#2e2e2e", true);
    }
    void toolbar_presets_use_their_shape()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, expected);
        QCOMPARE(sheet, expected);
    }

    // Each builder argument lands in its own declaration (a swapped placeholder would move it).
    void builders_place_their_arguments_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("expected");
        // Every argument has a value of its own that differs from the usual 28, "4px 18px", 12 and
        // "normal". A swapped or ignored argument therefore cannot pass by chance.
        const QString button = style_button("#000001", "#000002", "#000003", "#000004", 33, "1px 2px", 15, "bold");
        QTest::newRow("button min-height") << button << "QPushButton" << "min-height" << "33px";
        QTest::newRow("button padding") << button << "QPushButton" << "padding" << "1px 2px";
        QTest::newRow("button font-size") << button << "QPushButton" << "font-size" << "15px";
        QTest::newRow("button font-weight") << button << "QPushButton" << "font-weight" << "bold";
        // Font family and radius are not passed in the call above; these two rows pin what the
        // builder supplies itself.
        QTest::newRow("button font-family") << button << "QPushButton" << "font-family" << "Arial";
        QTest::newRow("button radius") << button << "QPushButton" << "border-radius" << "4px";
        // The order here is background, border, text, placeholder, radius, padding, height, so the
        // second colour is the border and not a hover colour as in style_button. The rows ask for
        // different widget types on purpose, since the rule has to name each of them.
        const QString input = style_input("#000001", "#000002", "#000003", "#000004", 7, "1px 2px", 33);
        QTest::newRow("input bg") << input << "QSpinBox" << "background" << "#000001";
        QTest::newRow("input border") << input << "QComboBox" << "border" << "1px solid #000002";
        QTest::newRow("input text") << input << "QLineEdit" << "color" << "#000003";
        QTest::newRow("input placeholder") << input << "QComboBox::placeholder" << "color" << "#000004";
        QTest::newRow("input radius") << input << "QLineEdit" << "border-radius" << "7px";
        QTest::newRow("input padding") << input << "QLineEdit" << "padding" << "1px 2px";
        QTest::newRow("input min-height") << input << "QLineEdit" << "min-height" << "33px";
        QTest::newRow("input font-size") << input << "QLineEdit" << "font-size" << "12px";
        QTest::newRow("input default placeholder") << STYLE_INPUT << "QSpinBox::placeholder" << "color"
                                                   << "#888888";
        QTest::newRow("input light bg") << STYLE_INPUT_LIGHT << "QLineEdit" << "background" << "#252525";
        // Labels take the text colour first and the background second, the reverse of buttons and
        // inputs.
        const QString label = style_label("#000001", "#000002", 13, "bold", 5);
        QTest::newRow("label text") << label << "QLabel" << "color" << "#000001";
        QTest::newRow("label bg") << label << "QLabel" << "background" << "#000002";
        QTest::newRow("label size") << label << "QLabel" << "font-size" << "13px";
        QTest::newRow("label weight") << label << "QLabel" << "font-weight" << "bold";
        QTest::newRow("label margin") << label << "QLabel" << "margin" << "5px";
        QTest::newRow("label accent weight") << STYLE_LABEL_ACCENT << "QLabel" << "font-weight" << "bold";
        QTest::newRow("label default bg") << STYLE_LABEL_SECONDARY << "QLabel" << "background" << "transparent";
        // The margin argument is for above and below only: 6 becomes "6px 0px", so the line keeps
        // its full width.
        const QString sep = style_separator("#000001", 3, 6);
        QTest::newRow("separator colour") << sep << "QFrame" << "background" << "#000001";
        QTest::newRow("separator height") << sep << "QFrame" << "min-height" << "3px";
        QTest::newRow("separator margin") << sep << "QFrame" << "margin" << "6px 0px";
        QTest::newRow("separator default") << STYLE_SEPARATOR << "QFrame" << "margin" << "4px 0px";
        const QString bar = style_scrollbar("#000001", "#000002", 9);
        QTest::newRow("scrollbar bg") << bar << "QScrollBar:vertical" << "background" << "#000001";
        QTest::newRow("scrollbar width") << bar << "QScrollBar:vertical" << "width" << "9px";
        QTest::newRow("scrollbar handle") << bar << "QScrollBar::handle:vertical" << "background" << "#000002";
        // A height of 0px leaves the arrow button no room, so it disappears from the bar.
        QTest::newRow("scrollbar no arrows") << bar << "QScrollBar::sub-line:vertical" << "height" << "0px";
        QTest::newRow("stash scrollbar width") << STYLE_SCROLLBAR_STASH << "QScrollBar:vertical" << "width"
                                               << "6px";
        QTest::newRow("stash scrollbar handle") << STYLE_SCROLLBAR_STASH << "QScrollBar::handle:vertical"
                                                << "background" << "#444444";
        QTest::newRow("note toggle size") << style_note_toggle_btn(11) << "QPushButton" << "font-size" << "11px";
        // The card label sheet has no braces, so its declarations are looked up under the empty
        // selector.
        QTest::newRow("card label size") << style_card_label(9) << "" << "font-size" << "9px";
        QTest::newRow("card label bg") << style_card_label(9) << "" << "background-color" << "#2a2a2a";
        // The argument colours the text of the hovered button, not its background.
        QTest::newRow("stash action hover") << style_stash_action_btn("#000001") << "QPushButton:hover" << "color"
                                            << "#000001";
        QTest::newRow("stash action default hover") << style_stash_action_btn() << "QPushButton:hover" << "color"
                                                    << "#4d8fcc";
    }
    void builders_place_their_arguments()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, selector);
        QFETCH(QString, property);
        QFETCH(QString, expected);
        QCOMPARE(value_of(sheet, selector, property), expected);
    }

    void disabled_default_button_is_dimmed()
    {
        // The button has no text, so the middle of its 120 by 40 area shows plain background. With
        // no letters to sample, the text colour is read from the palette instead.
        QPushButton button;
        button.setStyleSheet(STYLE_BUTTON_DEFAULT);
        button.setEnabled(false);
        button.resize(120, 40);
        // Polishing is what carries the sheet's colours over to the widget's palette, which is
        // read below.
        button.ensurePolished();
        QVERIFY(near(pixel(button, QPoint(60, 20)), "#1e1e1e"));
        QCOMPARE(button.palette().color(QPalette::Disabled, QPalette::ButtonText), QColor("#555555"));
    }

    // The card sheets have no selector, so plain children of a card draw the card's border and
    // background; a child with its own background keeps it.
    void selectorless_card_sheet_cascades_to_children()
    {
        QFrame card;
        card.resize(200, 120);
        card.setStyleSheet(STYLE_CARD_DEFAULT);
        auto *plain = new QLabel(&card);
        // The plain child covers x 20 to 79 and the other one x 110 to 169, both at y 20 to 59.
        // The sample points below depend on these numbers.
        plain->setGeometry(20, 20, 60, 40);
        auto *own = new QLabel(&card);
        own->setGeometry(110, 20, 60, 40);
        // A widget's own sheet takes precedence over what it inherits from its parent's.
        own->setStyleSheet(QStringLiteral("background: #ff0000;"));
        // One image serves all five probes. The probe on the plain child's top edge is the one
        // that shows the cascade: further inside, child and card have the same #252525, so colour
        // alone could not tell them apart.
        const QImage img = card.grab().toImage();
        QVERIFY(near(img.pixelColor(100, 1), "#404040"));     // card border
        QVERIFY(near(img.pixelColor(10, 60), "#252525"));     // card background
        QVERIFY(near(img.pixelColor(20 + 30, 20), "#404040"));  // plain child's own border, top edge
        QVERIFY(near(img.pixelColor(20 + 30, 40), "#252525"));  // plain child's background
        QVERIFY(near(img.pixelColor(110 + 30, 40), "#ff0000"));
    }

    void tooltip_inside_app_sheet_window_is_themed()
    {
        QWidget window;
        window.setStyleSheet(STYLE_APP);
        auto *child = new QPushButton(QStringLiteral("child"), &window);
        window.resize(300, 200);
        window.show();
        // The tip is placed in global coordinates, which are reliable only once the window is
        // really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The last argument ties the tip to the child. The tip is a window of its own, and it
        // takes the sheet through this widget, which inherits it from the window.
        QToolTip::showText(child->mapToGlobal(QPoint(5, 5)), QStringLiteral("a tip"), child);
        QWidget *tip = nullptr;
        // The tip may appear with a delay, so the search is repeated until it succeeds or times
        // out. The assignment inside the condition keeps the widget for the checks below. Qt's tip
        // class is private, so it is recognised by class name, and a hidden tip is passed over.
        QTRY_VERIFY((tip = [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->inherits("QTipLabel") && w->isVisible())
                    return w;
            // The cast gives both return statements the type QWidget *, without which the lambda's
            // return type could not be deduced.
            return static_cast<QWidget *>(nullptr);
        }()));
        // pixelSize() gives -1 for a font sized in points, so this holds only if a size in pixels
        // has been applied.
        QCOMPARE(tip->font().pixelSize(), 11);
        const QImage img = tip->grab().toImage();
        // The middle of the top row is border; three pixels in from the left edge is the
        // background ahead of the text.
        QVERIFY(near(img.pixelColor(img.width() / 2, 0), "#555555"));
        QVERIFY(near(img.pixelColor(3, img.height() / 2), "#2a2a2a"));
        // Takes the tip down before the window it was shown for is destroyed.
        QToolTip::hideText();
    }
};

// Widgets need a QApplication, which this main function creates before the tests run.
QTEST_MAIN(UiStylesTest)
#include "tst_ui_styles.moc"
