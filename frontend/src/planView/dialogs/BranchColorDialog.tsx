import { useState } from 'react';
import { useStore } from 'zustand';
import { useTranslate } from '../../foundations/i18n';
import { themeStore } from '../../foundations/theme';
import { Modal } from '../../foundations/ui';
import { branchPaletteFor, branchPaletteStore } from '../../map/branchColors';
import { useMapStore } from '../../map/mapStore';
import { shortTitle } from '../menus/shortTitle';
import { branchColorChoices } from './choices';
import { DialogFooter } from './DialogFooter';
import { descriptionStyle, pillRowStyle, pillStyle } from './dialogStyles';

export function BranchColorDialog({ nodeId, onClose }: { nodeId: string; onClose(): void }) {
  const t = useTranslate();
  const node = useMapStore((s) => s.nodes[nodeId]);
  const theme = useStore(themeStore, (s) => s.theme);
  const palettes = useStore(branchPaletteStore, (s) => s.colors);
  const [choice, setChoice] = useState<string | null>(() => node?.branchColor ?? null);
  // Fixed when the dialog opens, so choosing a swatch never reorders the row under the pointer.
  const [colors] = useState(() => branchColorChoices(branchPaletteFor(palettes, theme), node?.branchColor ?? null));
  if (!node) return null;

  return (
    <Modal title={t('plan.branchColorTitle', { title: shortTitle(node.title) })} onClose={onClose}>
      <p style={descriptionStyle}>{t('plan.branchColorDescription')}</p>
      <div data-testid="branch-color-options" style={pillRowStyle}>
        <button
          type="button"
          data-testid="branch-color-opt-auto"
          aria-pressed={choice === null}
          style={pillStyle(choice === null, '3px 10px', 12)}
          onClick={() => setChoice(null)}
        >
          {t('plan.branchColorAuto')}
        </button>
        {colors.map((color, i) => (
          <button
            key={`${color}-${i}`}
            type="button"
            data-testid={`branch-color-opt-${i}`}
            data-color={color}
            aria-label={color}
            title={color}
            aria-pressed={choice === color}
            onClick={() => setChoice(color)}
            style={{
              width: 28,
              height: 28,
              padding: 0,
              borderRadius: '50%',
              background: color,
              border: '1px solid var(--border-strong)',
              outline: choice === color ? '2px solid var(--accent)' : 'none',
              outlineOffset: 2,
              cursor: 'pointer',
            }}
          />
        ))}
      </div>
      <DialogFooter
        confirmTestId="branch-color-confirm"
        confirmLabel={t('plan.save')}
        onCancel={onClose}
        onConfirm={() => {
          void useMapStore.getState().setBranchColor(nodeId, choice);
          onClose();
        }}
      />
    </Modal>
  );
}
