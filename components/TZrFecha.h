#pragma once
// Date picker button: shows a calendar and writes the picked date into a
// field of its data source.
#include "TZSpeedButton.h"
#include "ZComun.h"
#include <QDate>
#include <memory>

class TDataSource;
class TField;
class TFieldDataLink;
class QCalendarWidget;

class TZrFecha : public TZSpeedButton {
    Q_OBJECT
public:
    explicit TZrFecha(QWidget* parent = nullptr);
    ~TZrFecha() override;

    QString DatField() const;
    void SetDatField(const QString& fieldName);
    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* ds);
    TField* Field() const;

    // Writes the date (at midnight) into the field, putting the dataset into
    // edit through the data source. False when nothing could be written.
    bool Escribir(const QDate& date);
    // The date the calendar starts on: the field's, else today.
    QDate FechaInicial() const;

    // Replaces the modal calendar (tests): gets the calendar, true to accept.
    std::function<bool(QCalendarWidget&)> OnEjecutarDialogo;
    TZErrorHandler OnError;

private:
    void Clicked();
    void Actualizar();
    std::unique_ptr<TFieldDataLink> m_link;
};
