#pragma once

#include <QLayout>
#include <QList>
#include <QScrollArea>
#include <QWidget>

class Tolvane;

// Wrapping left-to-right layout of the grid's cards.
class FlowLayout : public QLayout
{
    Q_OBJECT
public:
    explicit FlowLayout(QWidget *parent = nullptr, int margin = 10, int spacing = 10);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

    QList<QLayoutItem *> items;
};

// The widget inside the grid's scroll area: lasso selection and drops.
class LassoContainer : public QWidget
{
    Q_OBJECT
public:
    explicit LassoContainer(Tolvane &main_window, QWidget *parent = nullptr);
    Tolvane &main_window;
};

// The grid's scroll area; accepts files dropped from outside.
class FileDropScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit FileDropScrollArea(Tolvane &main_window, QWidget *parent = nullptr);
    Tolvane &main_window;
};

// Placeholder shown over the empty grid.
class EmptyState : public QWidget
{
    Q_OBJECT
public:
    explicit EmptyState(QWidget *parent = nullptr);
};
