// TypeScript declarations of Dremin's page API: window.__DREMIN__, which the shell adds to
// every page of the local origin when the app turns the global interface on, and the bridge's
// window.__DREMIN_INTERNALS__. The reference (page-api.md, made when Dremin is built) names the
// command and the permission behind each member; the build checks that these declarations have
// exactly the members the interface scripts publish.
//
// Use: list this file in the "files" (or "include") of a tsconfig.json, or put
// `/// <reference path=".../share/dremin/types/dremin.d.ts" />` at the top of a page script.
// Every member that calls the shell returns a promise, rejected with the refusal's message
// (a string) when the page's capabilities do not allow the command.

declare namespace Dremin {
  /** What a command takes: an object of JSON values, or bytes. */
  type InvokeArgs = Record<string, unknown> | ArrayBuffer | ArrayBufferView;

  /** Sizes and positions in physical pixels, as the shell reports them. */
  interface PhysicalSize {
    width: number;
    height: number;
  }
  interface PhysicalPosition {
    x: number;
    y: number;
  }
  /** Sizes and positions in logical pixels, as the setters take them. */
  interface LogicalSize {
    width: number;
    height: number;
  }
  interface LogicalPosition {
    x: number;
    y: number;
  }

  interface Monitor {
    name: string | null;
    size: PhysicalSize;
    position: PhysicalPosition;
    workArea: { position: PhysicalPosition; size: PhysicalSize };
    scaleFactor: number;
  }

  /** What a listener of an event is called with. */
  interface EventMessage<T = unknown> {
    event: string;
    id: number;
    payload: T;
  }
  /** Stops listening; resolves once the shell no longer delivers the event. */
  type Unlisten = () => Promise<void>;

  interface ListenOptions {
    /** Hear only what is sent to this label (a window or web view). */
    target?: string | null;
  }

  // ---- core: the call path ----
  interface Core {
    /**
     * Sends `command` with `args` to the shell and resolves with its reply (an ArrayBuffer for
     * a reply of bytes). A facility's command is "plugin:<facility>|<command>"; a command
     * without the prefix is one of the app's own.
     */
    invoke<T = unknown>(command: string, args?: InvokeArgs, options?: unknown): Promise<T>;
    /** Registers `callback` for the shell to call by the returned id (event delivery). */
    transformCallback<T = unknown>(callback: (data: T) => void, once?: boolean): number;
    unregisterCallback(id: number): void;
  }

  // ---- events ----
  interface EventApi {
    listen<T = unknown>(
      name: string,
      handler: (message: EventMessage<T>) => void,
      options?: ListenOptions,
    ): Promise<Unlisten>;
    once<T = unknown>(
      name: string,
      handler: (message: EventMessage<T>) => void,
      options?: ListenOptions,
    ): Promise<Unlisten>;
    emit(name: string, payload?: unknown): Promise<void>;
    emitTo(target: string, name: string, payload?: unknown): Promise<void>;
  }

  // ---- the application ----
  type Theme = "light" | "dark";
  interface AppApi {
    getName(): Promise<string>;
    getVersion(): Promise<string>;
    getIdentifier(): Promise<string>;
    getDreminVersion(): Promise<string>;
    /** How the running executable was packaged, or null where that cannot be told. */
    getBundleType(): Promise<string | null>;
    supportsMultipleWindows(): Promise<boolean>;
    show(): Promise<void>;
    hide(): Promise<void>;
    /** null follows the system. */
    setTheme(theme?: Theme | null): Promise<void>;
    exit(code?: number): Promise<void>;
    /** Listens to an application-wide event. */
    listen<T = unknown>(name: string, handler: (data: T) => void): Promise<Unlisten>;
  }

  // ---- paths ----
  type BaseDirectory =
    | "audio" | "cache" | "config" | "data" | "localData" | "document" | "download"
    | "picture" | "public" | "video" | "desktop" | "template" | "resource" | "temp" | "home"
    | "runtime" | "font" | "executable" | "appConfig" | "appData" | "appLocalData"
    | "appCache" | "appLog";
  interface PathApi {
    readonly sep: string;
    readonly delimiter: string;
    readonly folders: readonly BaseDirectory[];
    /** The folder, or `relative` inside it (which must stay inside). */
    resolveDirectory(directory: BaseDirectory, relative?: string | null): Promise<string>;
    join(...paths: string[]): Promise<string>;
    resolve(...paths: string[]): Promise<string>;
    normalize(path: string): Promise<string>;
    dirname(path: string): Promise<string>;
    basename(path: string, ext?: string | null): Promise<string>;
    extname(path: string): Promise<string>;
    isAbsolute(path: string): Promise<boolean>;
    audioDir(): Promise<string>;
    cacheDir(): Promise<string>;
    configDir(): Promise<string>;
    dataDir(): Promise<string>;
    localDataDir(): Promise<string>;
    documentDir(): Promise<string>;
    downloadDir(): Promise<string>;
    pictureDir(): Promise<string>;
    publicDir(): Promise<string>;
    videoDir(): Promise<string>;
    desktopDir(): Promise<string>;
    templateDir(): Promise<string>;
    resourceDir(): Promise<string>;
    tempDir(): Promise<string>;
    homeDir(): Promise<string>;
    runtimeDir(): Promise<string>;
    fontDir(): Promise<string>;
    executableDir(): Promise<string>;
    appConfigDir(): Promise<string>;
    appDataDir(): Promise<string>;
    appLocalDataDir(): Promise<string>;
    appCacheDir(): Promise<string>;
    appLogDir(): Promise<string>;
  }

  // ---- windows ----
  /** A window by its label; without one, the window of the calling page. */
  class Window {
    constructor(label?: string);
    readonly label: string | undefined;
    monitorFromPoint(x: number, y: number): Promise<Monitor | null>;
    title(): Promise<string>;
    scaleFactor(): Promise<number>;
    innerPosition(): Promise<PhysicalPosition>;
    outerPosition(): Promise<PhysicalPosition>;
    innerSize(): Promise<PhysicalSize>;
    outerSize(): Promise<PhysicalSize>;
    isFullscreen(): Promise<boolean>;
    isMinimized(): Promise<boolean>;
    isMaximized(): Promise<boolean>;
    isFocused(): Promise<boolean>;
    isDecorated(): Promise<boolean>;
    isResizable(): Promise<boolean>;
    isMaximizable(): Promise<boolean>;
    isMinimizable(): Promise<boolean>;
    isClosable(): Promise<boolean>;
    isVisible(): Promise<boolean>;
    isEnabled(): Promise<boolean>;
    isAlwaysOnTop(): Promise<boolean>;
    theme(): Promise<string>;
    currentMonitor(): Promise<Monitor | null>;
    primaryMonitor(): Promise<Monitor | null>;
    availableMonitors(): Promise<Monitor[]>;
    cursorPosition(): Promise<PhysicalPosition>;
    internalToggleMaximize(): Promise<void>;
    close(): Promise<void>;
    destroy(): Promise<void>;
    show(): Promise<void>;
    hide(): Promise<void>;
    minimize(): Promise<void>;
    unminimize(): Promise<void>;
    maximize(): Promise<void>;
    unmaximize(): Promise<void>;
    toggleMaximize(): Promise<void>;
    setFocus(): Promise<void>;
    center(): Promise<void>;
    setTitle(value: string): Promise<void>;
    setResizable(value: boolean): Promise<void>;
    setDecorations(value: boolean): Promise<void>;
    setClosable(value: boolean): Promise<void>;
    setEnabled(value: boolean): Promise<void>;
    setSkipTaskbar(value: boolean): Promise<void>;
    setFullscreen(value: boolean): Promise<void>;
    setAlwaysOnTop(value: boolean): Promise<void>;
    setSize(value: LogicalSize): Promise<void>;
    setPosition(value: LogicalPosition): Promise<void>;
  }
  interface WindowApi {
    Window: typeof Window;
    /** The window showing this page, with its label. */
    getCurrentWindow(): Window;
    getAllWindows(): Promise<Window[]>;
    currentMonitor(): Promise<Monitor | null>;
    primaryMonitor(): Promise<Monitor | null>;
    availableMonitors(): Promise<Monitor[]>;
    monitorFromPoint(x: number, y: number): Promise<Monitor | null>;
    cursorPosition(): Promise<PhysicalPosition>;
  }

  // ---- web views: one per window, labelled like it ----
  class Webview {
    constructor(label?: string);
    readonly label: string | undefined;
    position(): Promise<PhysicalPosition>;
    size(): Promise<PhysicalSize>;
    setZoom(value: number): Promise<void>;
    setFocus(): Promise<void>;
    show(): Promise<void>;
    hide(): Promise<void>;
    toggleDevtools(): Promise<void>;
  }
  interface WebviewApi {
    Webview: typeof Webview;
    /** The web view showing this page, with its label. */
    getCurrentWebview(): Webview;
    getAllWebviews(): Promise<Webview[]>;
  }

  // ---- images, menus and tray icons: held by the shell, named by resource id ----
  class Image {
    constructor(rid: number);
    readonly rid: number;
    /** From `width` * `height` * 4 bytes of RGBA. */
    static new(rgba: ArrayLike<number>, width: number, height: number): Promise<Image>;
    /** From the bytes of a PNG, JPEG or other image file. */
    static fromBytes(bytes: ArrayLike<number>): Promise<Image>;
    static fromPath(path: string): Promise<Image>;
    rgba(): Promise<Uint8Array>;
    size(): Promise<{ width: number; height: number }>;
    close(): Promise<void>;
  }
  interface ImageApi {
    Image: typeof Image;
  }

  // ---- native menus, named by resource id; an activated item is heard as the event
  // "dremin://menu" whose payload is its id ----
  interface MenuItemOptions {
    id?: string;
    text?: string;
    enabled?: boolean;
    /** e.g. "CmdOrCtrl+O", "Shift+F5". */
    accelerator?: string | null;
  }
  interface CheckMenuItemOptions extends MenuItemOptions {
    checked?: boolean;
  }
  type PredefinedItem =
    | "separator" | "copy" | "cut" | "paste" | "select_all" | "undo" | "redo" | "minimize"
    | "maximize" | "fullscreen" | "hide" | "close_window" | "quit" | "about";
  interface PredefinedMenuItemOptions {
    item: PredefinedItem;
    text?: string;
  }
  type AnyMenuItem = MenuItem | CheckMenuItem | PredefinedMenuItem | Submenu;
  interface SubmenuOptions {
    id?: string;
    text?: string;
    enabled?: boolean;
    items?: AnyMenuItem[];
  }
  interface MenuOptions {
    id?: string;
    items?: AnyMenuItem[];
  }
  class MenuItemBase {
    constructor(rid: number, id: string);
    readonly rid: number;
    readonly id: string;
    text(): Promise<string>;
    setText(text: string): Promise<void>;
    isEnabled(): Promise<boolean>;
    setEnabled(enabled: boolean): Promise<void>;
    close(): Promise<void>;
  }
  class MenuItem extends MenuItemBase {
    static new(options?: MenuItemOptions): Promise<MenuItem>;
    setAccelerator(accelerator: string | null): Promise<void>;
    setIcon(image: Image | null): Promise<void>;
  }
  class CheckMenuItem extends MenuItem {
    static new(options?: CheckMenuItemOptions): Promise<CheckMenuItem>;
    isChecked(): Promise<boolean>;
    setChecked(checked: boolean): Promise<void>;
  }
  class PredefinedMenuItem extends MenuItemBase {
    static new(options?: PredefinedMenuItemOptions): Promise<PredefinedMenuItem>;
  }
  class MenuItemContainer extends MenuItemBase {
    append(items: AnyMenuItem | AnyMenuItem[]): Promise<void>;
    prepend(items: AnyMenuItem | AnyMenuItem[]): Promise<void>;
    insert(items: AnyMenuItem | AnyMenuItem[], position: number): Promise<void>;
    remove(item: AnyMenuItem): Promise<void>;
    removeAt(position: number): Promise<AnyMenuItem | null>;
    items(): Promise<AnyMenuItem[]>;
    get(id: string): Promise<AnyMenuItem | null>;
    /** At `at` in the web view's logical pixels (else at the pointer), in the window `window`. */
    popup(at?: LogicalPosition | null, window?: string | null): Promise<void>;
  }
  class Submenu extends MenuItemContainer {
    static new(options?: SubmenuOptions): Promise<Submenu>;
    setIcon(image: Image | null): Promise<void>;
  }
  class Menu extends MenuItemContainer {
    static new(options?: MenuOptions): Promise<Menu>;
    static default(): Promise<Menu>;
    /** Every window's bar; resolves with the menu it replaced, if any. */
    setAsAppMenu(): Promise<AnyMenuItem | null>;
    setAsWindowMenu(window?: string | null): Promise<AnyMenuItem | null>;
  }
  interface MenuApi {
    Menu: typeof Menu;
    Submenu: typeof Submenu;
    MenuItem: typeof MenuItem;
    CheckMenuItem: typeof CheckMenuItem;
    PredefinedMenuItem: typeof PredefinedMenuItem;
  }

  // ---- tray icons, named by resource id; a click on one is heard as the event
  // "dremin://tray" whose payload is a TrayIconEvent ----
  interface TrayIconOptions {
    id?: string;
    icon?: Image | null;
    menu?: Menu | null;
    tooltip?: string;
    title?: string;
    showMenuOnLeftClick?: boolean;
    showMenuOnRightClick?: boolean;
    visible?: boolean;
  }
  interface TrayIconEvent {
    id: string;
    rid: number;
    type: "Click" | "DoubleClick" | "Enter" | "Leave";
    /** Null for Enter and Leave. */
    button: "Left" | "Right" | "Middle" | null;
    /** On the screen, in physical pixels, where the desktop tells it. */
    position: PhysicalPosition | null;
  }
  class TrayIcon {
    constructor(rid: number, id: string);
    readonly rid: number;
    readonly id: string;
    static new(options?: TrayIconOptions): Promise<TrayIcon>;
    static getById(id: string): Promise<TrayIcon | null>;
    /** Whether an icon had the id. */
    static removeById(id: string): Promise<boolean>;
    setIcon(icon: Image | null): Promise<void>;
    setMenu(menu: Menu | null): Promise<void>;
    setTooltip(tooltip?: string | null): Promise<void>;
    setTitle(title?: string | null): Promise<void>;
    setVisible(visible: boolean): Promise<void>;
    setShowMenuOnLeftClick(onLeft: boolean): Promise<void>;
    setShowMenuOnRightClick(onRight: boolean): Promise<void>;
    /** Refused where the desktop's tray opens the menu itself (Linux). */
    showMenu(): Promise<void>;
    /** Not offered by this shell. */
    setIconAsTemplate(asTemplate: boolean): Promise<void>;
    /** Not offered by this shell. */
    setTempDirPath(path: string | null): Promise<void>;
    close(): Promise<void>;
  }
  interface TrayApi {
    TrayIcon: typeof TrayIcon;
  }

  // ---- dialogs, modal to the calling window; each promise settles when its dialog closes ----
  interface FileFilter {
    name: string;
    /** "png", not ".png"; "*" for any file. */
    extensions: string[];
  }
  interface FileDialogOptions {
    title?: string;
    defaultPath?: string;
    filters?: FileFilter[];
  }
  interface OpenDialogOptions extends FileDialogOptions {
    multiple?: boolean;
    directory?: boolean;
  }
  type MessageKind = "info" | "warning" | "error";
  interface MessageOptions {
    title?: string;
    kind?: MessageKind;
    okLabel?: string;
  }
  interface AskOptions {
    title?: string;
    kind?: MessageKind;
    yesLabel?: string;
    noLabel?: string;
  }
  interface ConfirmOptions {
    title?: string;
    kind?: MessageKind;
    okLabel?: string;
    cancelLabel?: string;
  }
  interface DialogApi {
    /** A path, a list of them with `multiple`, or null when cancelled. */
    open(options?: OpenDialogOptions): Promise<string | string[] | null>;
    /** The chosen path, or null when cancelled. */
    save(options?: FileDialogOptions): Promise<string | null>;
    message(message: string, options?: MessageOptions): Promise<null>;
    ask(message: string, options?: AskOptions): Promise<boolean>;
    confirm(message: string, options?: ConfirmOptions): Promise<boolean>;
  }

  // ---- the desktop clipboard ----
  interface ClipboardApi {
    /** The clipboard's text, or null when it holds none. */
    readText(): Promise<string | null>;
    writeText(text: string): Promise<null>;
    /** An image resource's id (see `image`), or null when the clipboard holds no image. */
    readImage(): Promise<number | null>;
    writeImage(rgba: ArrayLike<number>, width: number, height: number): Promise<null>;
  }

  // ---- desktop notifications, as far as the capability grants them ----
  interface NotificationOptions {
    title: string;
    body?: string | null;
    icon?: string | null;
  }
  interface NotificationApi {
    isPermissionGranted(): Promise<boolean>;
    /** Answered from the capability, never by asking the user. */
    requestPermission(): Promise<"granted" | "denied">;
    sendNotification(options: string | NotificationOptions): Promise<null>;
  }

  // ---- the opener facility ----
  interface OpenerApi {
    /** Opens `path` with the system's default program, or with `program`. */
    openPath(path: string, program?: string): Promise<void>;
    openUrl(url: string, program?: string): Promise<void>;
    revealItemInDir(paths: string | string[]): Promise<void>;
  }

  /** window.__DREMIN__. Each namespace is built when a script first reads it. */
  interface Api {
    readonly core: Core;
    app: AppApi;
    event: EventApi;
    path: PathApi;
    window: WindowApi;
    webview: WebviewApi;
    image: ImageApi;
    menu: MenuApi;
    tray: TrayApi;
    dialog: DialogApi;
    clipboard: ClipboardApi;
    notification: NotificationApi;
    readonly opener: OpenerApi;
  }

  /** window.__DREMIN_INTERNALS__: the bridge itself. */
  interface Internals {
    /** The same function as `__DREMIN__.core.invoke`. */
    readonly invoke: Core["invoke"];
    readonly ipc: { readonly pattern: "brownfield" | "isolation" };
    /** The labels of the window and web view showing this page (null where none was given). */
    readonly labels: { readonly window: string | null; readonly webview: string | null };
  }
}

interface Window {
  readonly __DREMIN__: Dremin.Api;
  readonly __DREMIN_INTERNALS__: Dremin.Internals;
}
