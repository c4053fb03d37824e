import type { ReactElement } from 'react';

export type IconName =
  | 'back' | 'arrowUp' | 'arrowDown' | 'plus' | 'undo' | 'redo' | 'download' | 'zoomIn' | 'zoomOut' | 'fit'
  | 'tidy' | 'palette' | 'search' | 'globe' | 'media' | 'document' | 'chat' | 'panel' | 'more' | 'close'
  | 'check' | 'clock' | 'alert' | 'help' | 'arrowRight' | 'pencil' | 'trash' | 'link';

const dot = (cx: number) => <circle cx={cx} cy={8} r={1.1} fill="currentColor" stroke="none" />;

/** The drawings, on a 16-unit grid, stroked in the current text colour. */
const DRAWINGS: Record<IconName, ReactElement> = {
  back: <path d="M10 3 5 8l5 5" />,
  arrowUp: <path d="M8 13V3M3.5 7.5 8 3l4.5 4.5" />,
  arrowDown: <path d="M8 3v10M3.5 8.5 8 13l4.5-4.5" />,
  plus: <path d="M8 3v10M3 8h10" />,
  undo: <path d="M3.5 6.5h6.5a3.5 3.5 0 0 1 0 7H6.5M3.5 6.5 6 4M3.5 6.5 6 9" />,
  redo: <path d="M12.5 6.5H6a3.5 3.5 0 0 0 0 7h3.5M12.5 6.5 10 4M12.5 6.5 10 9" />,
  download: <path d="M8 2v8M4.5 6.5 8 10l3.5-3.5M2.5 13.5h11" />,
  zoomIn: (<><circle cx={7} cy={7} r={4.5} /><path d="M10.5 10.5 14 14M5 7h4M7 5v4" /></>),
  zoomOut: (<><circle cx={7} cy={7} r={4.5} /><path d="M10.5 10.5 14 14M5 7h4" /></>),
  fit: <path d="M2 6V2h4M10 2h4v4M14 10v4h-4M6 14H2v-4" />,
  tidy: <path d="M2 4h12M4 8h8M6 12h4" />,
  palette: (<><circle cx={8} cy={8} r={6} /><path d="M8 2v12" /></>),
  search: (<><circle cx={7} cy={7} r={4.5} /><path d="M10.5 10.5 14 14" /></>),
  globe: (<><circle cx={8} cy={8} r={6} /><path d="M2 8h12M8 2a9 9 0 0 1 0 12 9 9 0 0 1 0-12z" /></>),
  media: (<><rect x={2.5} y={3} width={11} height={10} rx={1.5} /><path d="M6.8 5.8v4.4l3.6-2.2z" /></>),
  document: <path d="M4 1.5h5.5L13 5v9.5H4zM9.5 1.5V5H13M6 8.5h4M6 11h4" />,
  chat: <path d="M2.5 3h11v7.5H7L3.5 13v-2.5h-1z" />,
  panel: (<><rect x={2} y={2.5} width={12} height={11} rx={1.5} /><path d="M6 2.5v11" /></>),
  more: (<>{dot(3)}{dot(8)}{dot(13)}</>),
  close: <path d="M4 4l8 8M12 4l-8 8" />,
  check: <path d="M3 8.5 6.5 12 13 4.5" />,
  clock: (<><circle cx={8} cy={8} r={6} /><path d="M8 4.5V8l2.5 1.5" /></>),
  alert: (<><path d="M8 2.5 14.5 13.5h-13z" /><path d="M8 6.5v3M8 11.4v.2" /></>),
  help: (<><circle cx={8} cy={8} r={6} /><path d="M6.2 6.2a1.9 1.9 0 1 1 2.6 1.8c-.6.3-.8.7-.8 1.3M8 11.6v.2" /></>),
  arrowRight: <path d="M2 8h11M9.5 4.5 13 8l-3.5 3.5" />,
  pencil: <path d="M3 13l.6-3L10.6 3 13 5.4 6 12.4 3 13z" />,
  trash: <path d="M2.5 4h11M6.5 4V2.5h3V4M4 4l.7 9.5h6.6L12 4M6.6 6.8v4.2M9.4 6.8v4.2" />,
  link: (<><circle cx={3.5} cy={8} r={1.8} /><circle cx={12.5} cy={8} r={1.8} /><path d="M5.3 8h5.4" /></>),
};

export const ICON_NAMES = Object.keys(DRAWINGS) as IconName[];

export interface IconProps {
  name: IconName | string;
  size?: number;
}

/** A 16-unit stroke icon scaled to `size` pixels; an unknown name still takes its place, empty. */
export function Icon({ name, size = 16 }: IconProps) {
  const drawing = Object.prototype.hasOwnProperty.call(DRAWINGS, name) ? DRAWINGS[name as IconName] : null;
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.7}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      style={{ flexShrink: 0 }}
    >
      {drawing}
    </svg>
  );
}
