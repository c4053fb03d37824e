import { useState } from 'react';
import { useStore } from 'zustand';
import { useTranslate } from '../../foundations/i18n';
import { themeStore } from '../../foundations/theme';
import { Icon, Modal, accentButtonStyle } from '../../foundations/ui';
import { DEFAULT_BRANCH_PALETTES, branchPaletteFor, branchPaletteStore } from '../../map/branchColors';
import { descriptionStyle } from './dialogStyles';

/** Edits the current theme's branch colours; every change is stored at once. */
export function BranchPaletteEditor({ onClose }: { onClose(): void }) {
  const t = useTranslate();
  const theme = useStore(themeStore, (s) => s.theme);
  const colors = useStore(branchPaletteStore, (s) => branchPaletteFor(s.colors, theme));
  const [fresh, setFresh] = useState<string>(DEFAULT_BRANCH_PALETTES[theme][0]);
  const store = (list: readonly string[]) => branchPaletteStore.getState().setColors(theme, list);
  const removeTitle = t('plan.branchColorsRemoveTitle');

  return (
    <Modal title={t('plan.branchColorsTitle')} onClose={onClose}>
      <p style={descriptionStyle}>
        {t('plan.branchColorsDescription', { theme: theme === 'chiaro' ? t('theme.light') : t('theme.dark') })}
      </p>
      {colors.length === 0 ? (
        <p data-testid="branch-colors-empty" style={{ fontSize: 13, color: 'var(--text-dim)', margin: 0 }}>
          {t('plan.branchColorsEmpty')}
        </p>
      ) : (
        <ul data-testid="branch-colors-list" style={{ listStyle: 'none', margin: 0, padding: 0, display: 'grid', gap: 4 }}>
          {colors.map((color, i) => (
            <li
              key={`${color}-${i}`}
              data-testid={`branch-colors-item-${i}`}
              data-color={color}
              style={{ display: 'flex', alignItems: 'center', gap: 8 }}
            >
              <span style={{ width: 20, height: 20, borderRadius: '50%', background: color, flexShrink: 0 }} />
              <span style={{ fontSize: 12, color: 'var(--text-dim)', flex: 1 }}>{color}</span>
              <button
                type="button"
                className="bar-btn is-icon"
                data-testid={`branch-colors-remove-${i}`}
                title={removeTitle}
                aria-label={`${removeTitle}: ${color}`}
                onClick={() => store(colors.filter((_, at) => at !== i))}
              >
                <Icon name="close" />
              </button>
            </li>
          ))}
        </ul>
      )}
      <div style={{ display: 'flex', alignItems: 'center', gap: 8, marginTop: 12 }}>
        <input
          type="color"
          data-testid="branch-colors-new"
          aria-label={t('plan.branchColorsAdd')}
          value={fresh}
          onChange={(event) => setFresh(event.target.value)}
          style={{ width: 36, height: 28, padding: 0 }}
        />
        <button type="button" data-testid="branch-colors-add" onClick={() => store([...colors, fresh])}>
          {t('plan.branchColorsAdd')}
        </button>
        <button
          type="button"
          data-testid="branch-colors-reset"
          style={{ marginLeft: 'auto' }}
          onClick={() => store([...DEFAULT_BRANCH_PALETTES[theme]])}
        >
          {t('plan.branchColorsReset')}
        </button>
      </div>
      <div style={{ display: 'flex', justifyContent: 'flex-end', marginTop: 16 }}>
        <button type="button" data-testid="branch-colors-close" style={accentButtonStyle} onClick={onClose}>
          {t('plan.close')}
        </button>
      </div>
    </Modal>
  );
}
