// The recommended-tools tree. Names and taglines come from the network: shown as text only.
import { useI18n } from '../../i18n';
import { updateOpenUrl } from '../../ipc';
import type { MenuNode } from '../../types';

const INDENT_PX = 18;

export function ToolsTree({ nodes, depth = 0 }: { nodes: MenuNode[]; depth?: number }) {
  const { t, lang } = useI18n();
  const pick = (zh: string, en: string) => (lang === 'en' && en ? en : zh);
  const visit = (url: string) => void updateOpenUrl(url).catch(() => {});
  return (
    <>
      {nodes.map((n, i) =>
        n.children.length > 0 ? (
          <div key={i} className="tools-branch">
            <div className="tools-group tools-row" style={{ paddingLeft: depth * INDENT_PX }}>
              <span className="tools-name">{pick(n.name, n.name_en)}</span>
              {n.url && (
                <button type="button" className="ghost" onClick={() => visit(n.url)}>
                  {t('settings.toolsVisit')}
                </button>
              )}
            </div>
            <ToolsTree nodes={n.children} depth={depth + 1} />
          </div>
        ) : (
          <div key={i} className="tools-row" style={{ paddingLeft: depth * INDENT_PX }}>
            <span className="tools-name">{pick(n.name, n.name_en)}</span>
            {pick(n.tagline, n.tagline_en) && (
              <span className="tools-tagline">{pick(n.tagline, n.tagline_en)}</span>
            )}
            <button type="button" className="ghost" onClick={() => visit(n.url)}>
              {t('settings.toolsVisit')}
            </button>
          </div>
        ),
      )}
    </>
  );
}
