// The tools menu the preview shows unless a test stores another one.
import type { MenuNode } from '../types';

const leaf = (slug: string, name: string, name_en: string, tagline: string, tagline_en: string): MenuNode => ({
  name,
  name_en,
  tagline,
  tagline_en,
  slug,
  url: `https://${slug}.example.com/`,
  children: [],
});

export const BUILTIN_MENU: MenuNode[] = [
  {
    name: '效率小工具',
    name_en: 'Productivity tools',
    tagline: '',
    tagline_en: '',
    slug: 'utilities',
    url: '',
    children: [
      leaf('murlisk', 'murlisk', 'murlisk', '剪贴板历史与片段', 'Clipboard history and snippets'),
      leaf('pellory', 'pellory', 'pellory', '轻量图片查看器', 'A lightweight image viewer'),
    ],
  },
  leaf('vantrel', 'vantrel', 'vantrel', '轻量 Markdown 阅读器', 'A lightweight Markdown reader'),
];
