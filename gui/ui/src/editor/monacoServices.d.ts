// The component's service registry, which takes overrides once, before its first use.
declare module 'monaco-editor/editor/standalone/browser/standaloneServices' {
  export const StandaloneServices: {
    initialize(overrides: Record<string, unknown>): unknown;
    get<T>(id: unknown): T;
  };
}

// The component's service that runs work in its worker, comparisons among it.
declare module 'monaco-editor/editor/common/services/editorWorker' {
  import type { Uri } from 'monaco-editor/editor/editor.api';
  export const IEditorWorkerService: { readonly _serviceBrand: undefined };
  export interface EditorWorkerService {
    computeDiff(
      original: Uri,
      modified: Uri,
      options: { ignoreTrimWhitespace: boolean; maxComputationTimeMs: number; computeMoves: boolean },
      algorithm: 'legacy' | 'advanced',
      verify: boolean,
    ): Promise<unknown>;
  }
}

// The component's way of naming a service.
declare module 'monaco-editor/platform/instantiation/common/instantiation' {
  export function createDecorator(serviceId: string): { readonly _serviceBrand: undefined };
}
