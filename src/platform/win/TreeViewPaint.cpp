// The tree view's painting: only the rows the update rectangle meets, each
// with its lines, button, state image, icon and label, then the insert mark
// and the scroll bars; and the drag image of an item.
#include "platform/win/TreeViewInternal.h"

#include <algorithm>

namespace win::treeview {

// Draws the item onto a bitmap flooded with kDragMask, then turns that bitmap into a one-image
// list in which the mask colour is transparent. The caller receives the list and has to destroy
// it. Null comes back for an unknown id and when the DC, the bitmap or the list cannot be made.
HIMAGELIST createDragImage(HWND window, TreeState& s, ItemId id)
{
    Item* item = s.items.find(id);
    if (!item)
        return nullptr;
    updateMetrics(window, s);
    Measurer measure(window, s);
    int iconWidth = s.normalImages ? s.normalWidth : 0;
    // A label longer than a bitmap can be is cut.
    int width = int(std::min<int64_t>(int64_t(iconWidth) + measure.width(*item) + 2 * kLabelPadding, kMaxBitmapSize));
    int height = std::min(s.itemHeight, kMaxBitmapSize);
    HDC screen = GetDC(window);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen DC and not from dc: a new memory DC holds a monochrome bitmap, and one
    // compatible with it would lose the colours.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(window, screen);
    if (!dc || !bitmap) {
        if (bitmap)
            DeleteObject(bitmap);
        if (dc)
            DeleteDC(dc);
        return nullptr;
    }
    HGDIOBJ previousBitmap = SelectObject(dc, bitmap);
    HBRUSH mask = CreateSolidBrush(kDragMask);
    // Whatever the icon and the text leave uncovered keeps this colour and becomes the see-through
    // part of the image.
    FillRect(dc, { 0, 0, width, height }, mask);
    DeleteObject(mask);
    if (s.normalImages) {
        int image = item->state & TVIS_SELECTED ? item->selectedImage : item->image;
        ImageList_Draw(s.normalImages, image, dc, 0, (height - s.normalHeight) / 2, ILD_TRANSPARENT);
    }
    HGDIOBJ previousFont = SelectObject(dc, fontOf(window, s, *item));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, resolved(s.textColor, COLOR_WINDOWTEXT));
    TextOut(dc, iconWidth + kLabelPadding, (height - s.textHeight) / 2, item->text);
    SelectObject(dc, previousFont);
    // The bitmap has to leave the DC before ImageList_AddMasked reads it and before DeleteObject
    // can free it.
    SelectObject(dc, previousBitmap);
    DeleteDC(dc);
    HIMAGELIST list = ImageList_Create(width, height, ILC_COLOR32 | ILC_MASK, 1, 0);
    // A result of -1 means nothing was added. The list keeps its own copy of the pixels, so the
    // bitmap is deleted on both paths.
    if (list && ImageList_AddMasked(list, bitmap, kDragMask) < 0) {
        ImageList_Destroy(list);
        list = nullptr;
    }
    DeleteObject(bitmap);
    return list;
}

// FillRect leaves out the right and bottom edges, which is why one-pixel lines are passed as x to
// x + 1.
void fill(HDC dc, const RECT& rect, COLORREF color)
{
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, rect, brush);
    DeleteObject(brush);
}

// Paints one row from back to front, so the button covers the lines and the label's fill lies
// under its text. It counts on paintTree for the clip and the transparent text mode, and leaves
// the item's font selected in dc for paintTree to undo.
void paintRow(HWND window, TreeState& s, HDC dc, Item& item, int row, Measurer& measure)
{
    DWORD style = styleOf(window);
    RowLayout l = layoutRow(window, s, item, row, measure);
    int centerY = l.top + s.itemHeight / 2;
    COLORREF lineColor = resolved(s.lineColor, COLOR_BTNSHADOW);
    if ((style & TVS_HASLINES) && l.hasConnector) {
        int centerX = l.connectorLeft + s.indent / 2;
        fill(dc, { centerX, centerY, l.stateLeft, centerY + 1 }, lineColor);
        bool fromAbove = item.previous || item.parent;
        // The upright part stops at the middle where nothing follows: a last child gets a line
        // from the top to centerY, while a first root with a sibling below gets one from centerY
        // to the bottom.
        fill(dc, { centerX, fromAbove ? l.top : centerY, centerX + 1, item.next ? l.bottom : centerY + 1 }, lineColor);
        // The lines of ancestors that have siblings below pass through this row.
        for (Item* up = s.items.find(item.parent); up; up = s.items.find(up->parent)) {
            if ((up->depth > 0 || hasRootColumn(style)) && up->next) {
                int x = pinned(columnLeft(s, style, up->depth) + s.indent / 2);
                fill(dc, { x, l.top, x + 1, l.bottom }, lineColor);
            }
        }
    }
    if (l.hasButton) {
        int centerX = l.connectorLeft + s.indent / 2;
        // The extra 1 makes room for the centre pixel: a size of 9 gives 4 + 1 + 4 pixels. Filling
        // the box first hides the connector lines behind the sign.
        RECT box { centerX - kButtonSize / 2, centerY - kButtonSize / 2, centerX + kButtonSize / 2 + 1,
            centerY + kButtonSize / 2 + 1 };
        fill(dc, box, resolved(s.background, COLOR_WINDOW));
        FrameRect(dc, box, GetSysColorBrush(COLOR_BTNSHADOW));
        COLORREF sign = resolved(s.textColor, COLOR_WINDOWTEXT);
        // A bar five pixels wide makes the minus; a collapsed item gets the upright bar as well,
        // which turns it into a plus.
        fill(dc, { centerX - 2, centerY, centerX + 3, centerY + 1 }, sign);
        if (!(item.state & TVIS_EXPANDED))
            fill(dc, { centerX, centerY - 2, centerX + 1, centerY + 3 }, sign);
    }
    if (s.stateImages && stateImageOf(item) > 0)
        ImageList_Draw(
            s.stateImages, stateImageOf(item), dc, l.stateLeft, l.top + (s.itemHeight - s.stateHeight) / 2, ILD_NORMAL);
    bool selected = item.state & TVIS_SELECTED;
    if (s.normalImages) {
        int image = selected ? item.selectedImage : item.image;
        if (image >= 0)
            ImageList_Draw(
                s.normalImages, image, dc, l.iconLeft, l.top + (s.itemHeight - s.normalHeight) / 2, ILD_TRANSPARENT);
    }
    RECT label { l.labelLeft, l.top, l.labelRight, l.bottom };
    COLORREF text = resolved(s.textColor, COLOR_WINDOWTEXT);
    bool dropping = item.state & TVIS_DROPHILITED;
    // While some item is the drop target the selection is not drawn, so two rows do not look
    // chosen at once. Without focus it shows only under TVS_SHOWSELALWAYS, and then in the button
    // colours.
    bool showSelection = selected && !s.dropHighlight && (s.focused || (style & TVS_SHOWSELALWAYS));
    if (dropping || (showSelection && s.focused)) {
        fill(dc, label, GetSysColor(COLOR_HIGHLIGHT));
        text = GetSysColor(COLOR_HIGHLIGHTTEXT);
    } else if (showSelection) {
        fill(dc, label, GetSysColor(COLOR_BTNFACE));
        text = GetSysColor(COLOR_BTNTEXT);
    }
    SelectObject(dc, fontOf(window, s, item));
    SetTextColor(dc, text);
    TextOut(dc, l.labelLeft + kLabelPadding, l.top + (s.itemHeight - s.textHeight) / 2, item.text);
    if (s.focused && item.id == s.caret && item.id != s.editItem)
        DrawFocusRect(dc, label);
    if (item.id == s.insertMark) {
        // The mark sits on the row's edge, so its ticks reach into the neighbouring row.
        int y = s.insertMarkAfter ? l.bottom - 1 : l.top;
        RECT content = contentRect(window, s);
        int left = l.iconLeft;
        // At least two pixels wide, so a narrow window does not turn the rectangle inside out.
        int right = std::max(left + 2, int(content.right) - 1);
        COLORREF color = resolved(s.insertMarkColor, COLOR_WINDOWTEXT);
        fill(dc, { left, y - 1, right, y + 1 }, color);
        fill(dc, { left, y - kInsertMarkTick, left + 2, y + kInsertMarkTick }, color);
        fill(dc, { right - 2, y - kInsertMarkTick, right, y + kInsertMarkTick }, color);
    }
}

void paintTree(HWND window, TreeState& s)
{
    // Before BeginPaint: bars that come or go invalidate the window, which
    // this paint then covers instead of calling for another.
    syncTop(window, s);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT content = contentRect(window, s);
    fill(dc, content, resolved(s.background, COLOR_WINDOW));
    // Rows stay out of the bars.
    SaveDC(dc);
    IntersectClipRect(dc, content.left, content.top, content.right, content.bottom);
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ previousFont = SelectObject(dc, controlFont(window));
    // Only the rows that meet the update rectangle are visited: a tree of
    // thousands of items paints the few dozen it shows.
    const auto& rows = s.items.rows();
    int first = s.topRow + std::max(0, int(paint.paint.top)) / s.itemHeight;
    // Rounding up and still including last takes in one row past the update rectangle: with rows
    // of 20, a bottom of 40 gives topRow + 2, which starts at 40. That row's insert mark can reach
    // up into the area.
    int last = s.topRow + (std::max(0, int(paint.paint.bottom)) + s.itemHeight - 1) / s.itemHeight;
    last = std::min(last, int(rows.size()) - 1);
    Measurer measure(window, s);
    // Starts one row early because the insert mark below that row can reach down into the area.
    // With topRow 10, rows of 20 and a top of 45, first is 12 and painting starts at 11.
    for (int row = std::max(first - 1, 0); row <= last; ++row)
        paintRow(window, s, dc, *s.items.find(rows[size_t(row)]), row, measure);
    SelectObject(dc, previousFont);
    // Lifts the clip to the content, which would otherwise cut off the scroll bars painted next.
    RestoreDC(dc, -1);
    if (s.bars)
        s.bars->paint(dc);
    EndPaint(window, &paint);
}

} // namespace win::treeview
