#include "DorvaneMainwindow.h"

#include "common/ImageTypes.h"
#include "view/MyScrollArea.h"
#include "view/PictureBox.h"

// The hand tool: drag-to-pan on or off, its cursor, and no selection tool armed meanwhile.
void DorvaneMainwindow::on_action_2_toggled(bool checked) {
    m_scrollArea->setMouseMoveEnable(checked);
    m_scrollArea->setCursor(checked ? Qt::OpenHandCursor : Qt::ArrowCursor);
    picturebox->setRipewhiteEnable(NONEOPT);
}

// Placeholder bodies; the page edits, split and merge replace them.
void DorvaneMainwindow::on_transfer_left_triggered() {}
void DorvaneMainwindow::on_transfer_right_triggered() {}
void DorvaneMainwindow::on_action_triggered() {}
void DorvaneMainwindow::on_ripewight_triggered() {}
void DorvaneMainwindow::on_clearblackline_triggered() {}
void DorvaneMainwindow::on_correct_triggered() {}
void DorvaneMainwindow::on_correct_toggled(bool) {}
void DorvaneMainwindow::on_undo_triggered() {}
void DorvaneMainwindow::on_redo_triggered() {}
void DorvaneMainwindow::on_save_triggered() {}
void DorvaneMainwindow::on_brightness_set_triggered() {}
void DorvaneMainwindow::on_contrast_set_triggered() {}
void DorvaneMainwindow::on_action_cut_triggered() {}
void DorvaneMainwindow::on_sharpen_triggered() {}
void DorvaneMainwindow::on_gamma_triggered() {}
void DorvaneMainwindow::on_hot_pixel_triggered() {}
void DorvaneMainwindow::on_action_split_tb_triggered() {}
void DorvaneMainwindow::on_action_split_lr_triggered() {}
void DorvaneMainwindow::on_action_merge_lr_triggered() {}
void DorvaneMainwindow::on_action_merge_tb_triggered() {}
void DorvaneMainwindow::getselectedRect(QRect, int) {}
void DorvaneMainwindow::getselectedSplitPoint(QPoint, int) {}
void DorvaneMainwindow::mImagemagick(int) {}
void DorvaneMainwindow::slot_advanceimage_processing(QString) {}
