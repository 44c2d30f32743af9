// Stand-ins for parts of the editor component that these read-only editors never reach, put in
// their place when the front-end is built (see the build configuration): the quick pick and the
// lists and trees behind it (only the command palette and "go to match", which these editors do
// not offer, open one), the paste-as helper (it acts only where its contribution is
// registered, and these editors take no paste), the editor of many diffs, the tree-sitter
// tokens (no language here has a tree-sitter grammar), the GPU drawing of text (off unless
// asked for) and the drawn drop-down of a select action (no menu or bar of these editors has
// one). The worker's code run on the page itself stays: it is the editor's fallback when the
// worker cannot start, and without it no difference would ever be shown. Each stand-in keeps
// the names its importer reads; none of them is ever made.
import { createDecorator } from 'monaco-editor/platform/instantiation/common/instantiation';

/** Never made: the editor asks for a quick pick only from commands these editors lack. */
export class StandaloneQuickInputService {}

/** The service's identity stays, so that its registration still reads as before. */
export const IListService = createDecorator('listService');

/** Never made: only the quick pick's lists ask for it. */
export class ListService {}

/** Its contribution is not registered, so the clipboard's look-up finds none, as before. */
export class CopyPasteController {
  static get(): null {
    return null;
  }
}

/** Only the many-diffs editor, which these views do not create, uses it. */
export class MultiDiffEditorWidget {}

/** Made only for a language with a tree-sitter grammar; there is none. */
export class TreeSitterSyntaxTokenBackend {}

/** The GPU drawing of text, made only with its experimental option on. */
export class ViewGpuContext {}
export class ViewLinesGpu {}
export class RulersGpu {}
export class GpuMarkOverlay {}

/** Never made: only a select action's item draws a drop-down, and these editors have none. */
export class SelectBoxList {}

