/*
 * Builds the empty Message Config window: a dialog with only a close button, a title and an empty
 * vertical layout.
 */
#include "shell/FormMessageConfig.h"

#include <QVBoxLayout>

FormMessageConfig::FormMessageConfig(QWidget *parent) : QWidget(parent)
{
    setObjectName("FormMessageConfig");
    resize(896, 385);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName("verticalLayout");
    setWindowTitle(tr("Message Config"));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
}
