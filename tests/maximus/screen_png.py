"""A caller's screen (rows of (CP437 byte, DOS attribute)) as a PNG picture,
drawn in the DOS palette with DejaVu Sans Mono (Debian python3-pil,
fonts-dejavu-core)."""

from PIL import Image, ImageDraw, ImageFont

PALETTE = ["#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
           "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"]
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"


def write_png(rows, path, size=16):
    font = ImageFont.truetype(FONT, size)
    cw = int(round(font.getlength("M")))
    ch = int(size * 1.25)
    img = Image.new("RGB", (cw * 80 + 16, ch * len(rows) + 16), PALETTE[0])
    draw = ImageDraw.Draw(img)
    for y, row in enumerate(rows):
        for x, (byte, attr) in enumerate(row):
            x0, y0 = 8 + x * cw, 8 + y * ch
            draw.rectangle([x0, y0, x0 + cw - 1, y0 + ch - 1], fill=PALETTE[(attr >> 4) & 7])
            glyph = byte.decode("cp437")
            if glyph in "\u2588\u2580\u2584\u258c\u2590\u2591\u2592\u2593":
                draw_block(draw, glyph, x0, y0, cw, ch, PALETTE[attr & 15])
            elif glyph in "\u2500\u2502\u250c\u2510\u2514\u2518\u251c\u2524\u252c\u2534\u253c":
                draw_box(draw, glyph, x0, y0, cw, ch, PALETTE[attr & 15])
            elif glyph != " ":
                draw.text((x0, y0 + (ch - size) // 2 - 1), glyph, font=font, fill=PALETTE[attr & 15])
    img.save(path, optimize=True)


def draw_block(draw, g, x0, y0, cw, ch, colour):
    """Block and shade characters fill their cell, as on a DOS screen."""
    if g == "\u2588":
        draw.rectangle([x0, y0, x0 + cw - 1, y0 + ch - 1], fill=colour)
    elif g == "\u2580":
        draw.rectangle([x0, y0, x0 + cw - 1, y0 + ch // 2 - 1], fill=colour)
    elif g == "\u2584":
        draw.rectangle([x0, y0 + ch // 2, x0 + cw - 1, y0 + ch - 1], fill=colour)
    elif g == "\u258c":
        draw.rectangle([x0, y0, x0 + cw // 2 - 1, y0 + ch - 1], fill=colour)
    elif g == "\u2590":
        draw.rectangle([x0 + cw // 2, y0, x0 + cw - 1, y0 + ch - 1], fill=colour)
    else:
        # Light, medium and dark shade: a quarter, half or three quarters of the pixels.
        for yy in range(ch):
            for xx in range(cw):
                corner = xx % 2 == 0 and yy % 2 == 0
                if (g == "\u2591" and corner) or (g == "\u2592" and (xx + yy) % 2 == 0) or (g == "\u2593" and not corner):
                    draw.point((x0 + xx, y0 + yy), fill=colour)


def draw_box(draw, g, x0, y0, cw, ch, colour):
    """Single-line frame characters joined from cell to cell."""
    mx, my = x0 + cw // 2, y0 + ch // 2
    up = g in "\u2502\u2514\u2518\u251c\u2524\u2534\u253c"
    down = g in "\u2502\u250c\u2510\u251c\u2524\u252c\u253c"
    left = g in "\u2500\u2510\u2518\u2524\u252c\u2534\u253c"
    right = g in "\u2500\u250c\u2514\u251c\u252c\u2534\u253c"
    if up:
        draw.line([mx, y0, mx, my], fill=colour)
    if down:
        draw.line([mx, my, mx, y0 + ch - 1], fill=colour)
    if left:
        draw.line([x0, my, mx, my], fill=colour)
    if right:
        draw.line([mx, my, x0 + cw - 1, my], fill=colour)
