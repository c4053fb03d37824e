// The shared title style and the theme switch of everything sprites draw.
import { TextStyle } from 'pixi.js';
import { NODE_LINE_HEIGHT } from '../map/layout';
import { currentSpritePalette, keepSpritePalette, type CanvasPalette } from './palette';

let labelStyle: TextStyle | null = null;

/** The one text style of node titles; the plan preview's ghost titles use it as well. */
export function canvasLabelStyle(): TextStyle {
  // Created on first use: a TextStyle at import time would tie every importer to a DOM.
  if (!labelStyle) {
    labelStyle = new TextStyle({
      fontFamily: 'system-ui, sans-serif',
      fontSize: 13,
      lineHeight: NODE_LINE_HEIGHT,
      fill: currentSpritePalette().labelFill,
      wordWrap: false,
    });
  }
  return labelStyle;
}

let badgeStyle: TextStyle | null = null;

/** The hidden-count text: the title style at a smaller size. */
export function canvasBadgeStyle(): TextStyle {
  if (!badgeStyle) {
    badgeStyle = canvasLabelStyle().clone();
    badgeStyle.fontSize = 12;
    badgeStyle.lineHeight = 14;
  }
  return badgeStyle;
}

export function setSpritePalette(palette: CanvasPalette): void {
  keepSpritePalette(palette);
  canvasLabelStyle().fill = palette.labelFill;
  canvasBadgeStyle().fill = palette.labelFill;
}
