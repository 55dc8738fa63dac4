#include <algorithm>
#include <array>

#include "ai/LocalAIEngine.hpp"
#include "ai/LocalAIEngineText.hpp"

namespace kestrix {

namespace {

using Phrase = std::pair<std::string_view, std::string_view>;

constexpr std::array<Phrase, 286> phrases{{
    {"Comenzi AI locale:", "Local AI commands:"},
    {"Rerun necesita confirmare", "Rerun requires confirmation"},
    {"Analiza locala", "Local analysis"},
    {"Fix local", "Local fix"},
    {"Sugestie locala", "Local suggestion"},
    {"Optimizare locala", "Local optimization"},
    {"Sumar local", "Local summary"},
    {"Snippet propus", "Proposed snippet"},
    {"Macro propus", "Proposed macro"},
    {"Comanda propusa", "Proposed command"},
    {"Comanda neidentificata", "Unidentified command"},
    {"Security check", "Security check"},
    {"Comanda:", "Command:"},
    {"Status:", "Status:"},
    {"Ce vad:", "What I see:"},
    {"Urmatorii pasi:", "Next steps:"},
    {"Scrie o comanda AI locala.", "Write a local AI command."},
    {"AI local este dezactivat din Settings.", "Local AI is disabled in Settings."},
    {"Nu am inca o comanda de copiat.", "I don't have a command to copy yet."},
    {"Ultima comanda a fost copiata in clipboard.", "The last command was copied to the clipboard."},
    {"Ultimul output al comenzii a fost copiat in clipboard.", "The last command output was copied to the clipboard."},
    {"Nu am inca o comanda de rerulat.", "I don't have a command to rerun yet."},
    {"Rerulez ultima comanda disponibila.", "Rerunning the last available command."},
    {"Pregatesc exportul transcriptului local.", "Preparing the local transcript export."},
    {"Trimit Ctrl+C catre sesiunea curenta.", "Sending Ctrl+C to the current session."},
    {"Adauga termenul de cautare dupa /find.", "Add the search term after /find."},
    {"Caut local in transcript:", "Searching locally in the transcript:"},
    {"este dezactivat in Settings.", "is disabled in Settings."},
    {"Nu am inca o comanda completa de explicat pentru", "I don't have a complete command to explain yet for"},
    {"Ruleaza o comanda in terminal sau scrie intrebarea in bara AI.", "Run a command in the terminal or type the question in the AI bar."},
    {"Nu am inca o eroare concreta de analizat.", "I don't have a concrete error to analyze yet."},
    {"Ruleaza comanda care pica, apoi scrie `/fix` in bara AI.", "Run the failing command, then type `/fix` in the AI bar."},
    {"Nu am inca o comanda de optimizat.", "I don't have a command to optimize yet."},
    {"Ruleaza o comanda in terminal, apoi scrie `/optimize` in bara AI.", "Run a command in the terminal, then type `/optimize` in the AI bar."},
    {"Nu am inca output de sumarizat pentru", "I don't have output to summarize yet for"},
    {"Ruleaza o comanda sau selecteaza un context, apoi foloseste `/summarize`.", "Run a command or select a context, then use `/summarize`."},
    {"Nu am o comanda de verificat.", "I don't have a command to check."},
    {"Scrie `/security-check <comanda>` in bara AI sau ruleaza intai o comanda in terminal.", "Type `/security-check <comanda>` in the AI bar or run a command in the terminal first."},
    {"Ultima eroare SSH este", "The last SSH error is"},
    {"Verifica autentificarea si credentialele hostului.", "Check the host's authentication and credentials."},
    {"Daca eroarea tine de host key, confirma fingerprint-ul dintr-o sursa independenta.", "If the error concerns the host key, confirm the fingerprint from an independent source."},
    {"Testeaza conectivitatea cu `ssh -vvv user@host` dintr-un terminal separat.", "Test connectivity with `ssh -vvv user@host` from a separate terminal."},
    {"a ajuns in bash ca path/comanda Linux, nu in AI.", "reached bash as a Linux path/command, not the AI."},
    {"De aceea shell-ul raspunde `No such file or directory`.", "That is why the shell answers `No such file or directory`."},
    {"Scrie `/fix` in bara AI de jos, nu in shell.", "Type `/fix` in the AI bar below, not in the shell."},
    {"Sau apasa butonul `AI` din toolbar si apoi Enter in bara AI.", "Or press the `AI` button in the toolbar and then Enter in the AI bar."},
    {"In shell ruleaza doar comenzi reale", "Run only real commands in the shell"},
    {"Nu vad o eroare clara in ultima comanda.", "I don't see a clear error in the last command."},
    {"Nu am inca o comanda finalizata in context.", "I don't have a finished command in context yet."},
    {"Ruleaza o comanda de diagnostic in terminal.", "Run a diagnostic command in the terminal."},
    {"Apoi foloseste `/explain`, `/fix`, `/security-check` sau o intrebare naturala in bara AI.", "Then use `/explain`, `/fix`, `/security-check` or a natural question in the AI bar."},
    {"Pentru cautare in transcript foloseste `/find <text>`.", "To search the transcript use `/find <text>`."},
    {"Nivel risc:", "Risk level:"},
    {"sterge recursiv si fortat; verifica path-ul si evita wildcard-uri.", "deletes recursively and forcefully; check the path and avoid wildcards."},
    {"ruleaza cod descarcat din retea; inspecteaza scriptul inainte de executie.", "runs code downloaded from the network; inspect the script before running it."},
    {"deschide permisiuni largi; prefera permisiuni minime.", "opens broad permissions; prefer minimal permissions."},
    {"poate sterge imagini, cache si volume nefolosite.", "may delete unused images, cache and volumes."},
    {"poate suprascrie date sau formata dispozitive.", "may overwrite data or format devices."},
    {"ruleaza cu privilegii ridicate; confirma hostul si scopul comenzii.", "runs with elevated privileges; confirm the host and the purpose of the command."},
    {"Nu vad riscuri evidente", "I don't see obvious risks"},
    {"dar verificarea ramane locala si euristica.", "but the check remains local and heuristic."},
    {"Confirma hostul si directorul curent cu `hostname` si `pwd`.", "Confirm the host and current directory with `hostname` and `pwd`."},
    {"Ruleaza mai intai varianta de inspectie:", "Run the inspection variant first:"},
    {"Evita copierea unei comenzi destructive fara sa verifici path-urile expandate.", "Avoid copying a destructive command without checking the expanded paths."},
    {"Nu rula direct.", "Do not run it directly."},
    {"Cere confirmare explicita si ruleaza intai o comanda read-only care listeaza exact targetul.", "Ask for explicit confirmation and first run a read-only command that lists the exact target."},
    {"Ruleaza intai varianta read-only/dry-run si verifica targetul exact.", "Run the read-only/dry-run variant first and check the exact target."},
    {"Inlocuieste temporar `rm`", "Temporarily replace `rm`"},
    {"ca sa vezi tinta.", "to see the target."},
    {"Descarca scriptul intr-un fisier, citeste-l, apoi ruleaza-l doar daca sursa si continutul sunt clare.", "Download the script to a file, read it, then run it only if the source and content are clear."},
    {"Foloseste permisiuni minime", "Use minimal permissions"},
    {"Ruleaza fara `-f` prima data si verifica daca include volume.", "Run without `-f` the first time and check whether it includes volumes."},
    {"Verifica device-ul cu `lsblk -f` si nu rula pana nu confirmi exact discul tinta.", "Check the device with `lsblk -f` and do not run until you confirm the exact target disk."},
    {"Titlu sugerat:", "Suggested title:"},
    {"Categorie sugerata:", "Suggested category:"},
    {"Confirmare: da", "Confirmation: yes"},
    {"Confirmare: nu", "Confirmation: no"},
    {"Confirmare:", "Confirmation:"},
    {"Deschide Snippets si creeaza snippet-ul cu aceasta comanda.", "Open Snippets and create the snippet with this command."},
    {"Pastreaza `requires confirmation` daca nivelul este risky/destructive.", "Keep `requires confirmation` if the level is risky/destructive."},
    {"Testeaza snippet-ul pe un host non-productie inainte de Multi-Exec.", "Test the snippet on a non-production host before Multi-Exec."},
    {"Nu am o comanda finalizata din care sa creez un snippet.", "I don't have a finished command to create a snippet from."},
    {"Ruleaza comanda pe care vrei sa o reutilizezi.", "Run the command you want to reuse."},
    {"Apoi foloseste `/snippet-from-this` in bara AI.", "Then use `/snippet-from-this` in the AI bar."},
    {"Pentru comenzi riscante pastreaza confirmarea activa in Snippets.", "For risky commands keep confirmation enabled in Snippets."},
    {"Nu am o comanda finalizata din care sa propun un macro.", "I don't have a finished command to propose a macro from."},
    {"Ruleaza comanda sau secventa de comenzi tinta.", "Run the target command or sequence of commands."},
    {"Apoi foloseste `/macro-from-this`.", "Then use `/macro-from-this`."},
    {"V1 propune pasii; executia ramane cu confirmare manuala.", "V1 proposes the steps; execution stays with manual confirmation."},
    {"Macro draft pentru hostul curent, cu", "Macro draft for the current host, with"},
    {"pasi.", "steps."},
    {"Stop on error: da.", "Stop on error: yes."},
    {"Confirmare necesara:", "Confirmation required:"},
    {"Unitate systemd detectata:", "Detected systemd unit:"},
    {"Pas ", "Step "},
    {"Comanda este pregatita ca draft; foloseste Insert doar dupa verificare.", "The command is prepared as a draft; use Insert only after checking it."},
    {"Context host detectat:", "Detected host context:"},
    {"Plan local:", "Local plan:"},
    {"Alternative:", "Alternatives:"},
    {"Alternativa read-only:", "Read-only alternative:"},
    {"Verifica hostul:", "Check the host:"},
    {"Ruleaza `/security-check", "Run `/security-check"},
    {"daca pare riscanta.", "if it looks risky."},
    {"Editeaza comanda in prompt inainte de Enter daca path-ul/serviciul nu se potriveste.", "Edit the command in the prompt before Enter if the path/service does not match."},
    {"Dupa output, foloseste `/explain` sau `/suggest` ca sa alegi urmatorul pas.", "After the output, use `/explain` or `/suggest` to choose the next step."},
    {"Cererea pare sa ceara o comanda, dar nu am detectat un intent local sigur.", "The request seems to ask for a command, but I did not detect a safe local intent."},
    {"Nu folosesc ultima comanda ca fallback, ca sa evit un raspuns legat de context vechi.", "I am not using the last command as a fallback, to avoid an answer tied to old context."},
    {"Scrie explicit tinta:", "Name the target explicitly:"},
    {"Daca vrei analiza ultimei comenzi, foloseste `/explain`, `/suggest` sau `/fix`.", "If you want an analysis of the last command, use `/explain`, `/suggest` or `/fix`."},
    {"Pare o problema de permisiuni: userul curent nu are dreptul necesar sau path-ul are owner/mod gresit.", "Looks like a permissions problem: the current user lacks the required right or the path has the wrong owner/mode."},
    {"Pare lipsa de fisier, director sau binar: verifica path-ul si daca pachetul exista pe host.", "Looks like a missing file, directory or binary: check the path and whether the package exists on the host."},
    {"Pare problema de retea sau serviciu indisponibil: port inchis, firewall sau serviciu oprit.", "Looks like a network problem or an unavailable service: closed port, firewall or stopped service."},
    {"Hostul raporteaza lipsa de spatiu pe device; verifica filesystem-ul tinta, nu doar root.", "The host reports no space left on the device; check the target filesystem, not just root."},
    {"Filesystem-ul pare montat read-only; poate fi protectie dupa erori I/O sau mount intentionat.", "The filesystem seems mounted read-only; it may be protection after I/O errors or an intentional mount."},
    {"Pare presiune pe memorie sau OOM; verifica procesele mari si logurile kernel.", "Looks like memory pressure or OOM; check the large processes and the kernel logs."},
    {"Portul este deja ocupat de alt proces.", "The port is already in use by another process."},
    {"Comanda a terminat cu succes si nu vad erori evidente in output.", "The command finished successfully and I see no obvious errors in the output."},
    {"Am gasit", "I found"},
    {"linii relevante in output, fara un pattern de eroare clar.", "relevant lines in the output, without a clear error pattern."},
    {"Nu am suficient output relevant pentru o concluzie clara.", "I don't have enough relevant output for a clear conclusion."},
    {"Fragment relevant:", "Relevant excerpt:"},
    {"Cautarea recursiva cu `grep` poate produce output mare si lent daca nu limitezi path-ul si tipurile de fisiere.", "A recursive search with `grep` can produce large and slow output if you don't limit the path and the file types."},
    {"verifica spatiul disponibil pe filesystem-uri", "checks the available space on the filesystems"},
    {"nu am putut extrage inca procentele din output.", "I could not extract the percentages from the output yet."},
    {"este cel mai incarcat filesystem:", "is the most loaded filesystem:"},
    {"folosit", "used"},
    {"liber", "free"},
    {"Nivel critic: risc de erori de scriere si servicii instabile.", "Critical level: risk of write errors and unstable services."},
    {"Nivel ridicat: merita verificat ce directoare cresc.", "High level: worth checking which directories are growing."},
    {"Spatiul pe disc nu pare blocajul principal acum.", "Disk space does not look like the main bottleneck right now."},
    {"Comanda listeaza continutul directorului curent", "The command lists the contents of the current directory"},
    {"nu am putut extrage intrari clare din output.", "I could not extract clear entries from the output."},
    {"Directorul are", "The directory has"},
    {"intrari utile:", "useful entries:"},
    {"directoare", "directories"},
    {"fisiere", "files"},
    {"symlink-uri", "symlinks"},
    {"Intrari ascunse detectate:", "Hidden entries detected:"},
    {"Directoare candidate pentru verificare:", "Directories worth checking:"},
    {"Exista `.bash_history`; evita copierea sau expunerea lui in rapoarte/loguri.", "There is a `.bash_history`; avoid copying or exposing it in reports/logs."},
    {"Memoria este folosita aproximativ", "Memory usage is about"},
    {"Nivel ridicat: verifica procesele dupa consumul de RAM.", "High level: check the processes by RAM usage."},
    {"Memoria nu pare blocaj critic pe baza acestui output.", "Memory does not look like a critical bottleneck based on this output."},
    {"nu arata unitati cazute in fragmentul analizat.", "shows no failed units in the analyzed excerpt."},
    {"Am detectat", "I detected"},
    {"unitati systemd failed:", "failed systemd units:"},
    {"Prima unitate failed are status", "The first failed unit has status"},
    {"verifica logurile cu", "check the logs with"},
    {"interogheaza sau modifica starea serviciilor systemd", "queries or changes the state of systemd services"},
    {"nu am gasit linia `Active:` in output.", "I did not find the `Active:` line in the output."},
    {"Serviciul pare activ si ruleaza:", "The service seems active and running:"},
    {"Serviciul pare in stare failed:", "The service seems to be in a failed state:"},
    {"Serviciul pare inactiv:", "The service seems inactive:"},
    {"Starea serviciului:", "Service state:"},
    {"Output-ul de log nu contine un pattern evident", "The log output contains no obvious pattern"},
    {"in fragmentul analizat.", "in the analyzed excerpt."},
    {"linii care par erori", "lines that look like errors"},
    {"Configuratia nginx pare valida", "The nginx configuration seems valid"},
    {"nginx raporteaza eroare", "nginx reports an error"},
    {"verifica directiva si fisierul indicat in output.", "check the directive and the file named in the output."},
    {"directive nginx relevante", "relevant nginx directives"},
    {"Comanda tine de nginx", "The command concerns nginx"},
    {"pentru validare foloseste", "to validate use"},
    {"iar pentru status", "and for status"},
    {"Comanda Kubernetes nu are inca output suficient pentru sumar local.", "The Kubernetes command does not have enough output for a local summary yet."},
    {"pod-uri Kubernetes", "Kubernetes pods"},
    {"par problematice.", "look problematic."},
    {"Primul pod problematic:", "First problematic pod:"},
    {"si nu vad stari evidente", "and I see no obvious states"},
    {"Statusuri:", "Statuses:"},
    {"Comanda de retea nu contine listener-e clare", "The network command contains no clear listeners"},
    {"randuri care par listener-e/socket-uri active.", "rows that look like active listeners/sockets."},
    {"Porturi observate:", "Observed ports:"},
    {"Comanda de procese nu are inca randuri suficiente pentru sumar local.", "The process command does not have enough rows for a local summary yet."},
    {"randuri de procese; primele randuri sunt cele mai relevante pentru sortarea ceruta.", "process rows; the first rows are the most relevant for the requested sort."},
    {"listeaza pod-urile Podman", "lists the Podman pods"},
    {"nu am inca output suficient ca sa identific stari problematice.", "I don't have enough output yet to identify problematic states."},
    {"a returnat", "returned"},
    {"active/running", "active/running"},
    {"oprite/problematic", "stopped/problematic"},
    {"potential oprite/problematic", "potentially stopped/problematic"},
    {"poate sterge resurse locale nefolosite; trateaza-l ca actiune riscanta.", "may delete unused local resources; treat it as a risky action."},
    {"Pentru inspectie foloseste intai", "For inspection first use"},
    {"verifica spatiul ocupat de imagini, containere si volume fara sa stearga nimic.", "checks the space used by images, containers and volumes without deleting anything."},
    {"listeaza containerele", "lists the containers"},
    {"status necunoscut.", "unknown status."},
    {"containere cu status potential problematic", "containers with a potentially problematic status"},
    {"Nu vad containere", "I see no containers"},
    {"in fragmentul local.", "in the local excerpt."},
    {"arata consumul CPU/RAM/IO pentru containere", "shows CPU/RAM/IO usage for containers"},
    {"foloseste `--no-stream` pentru un snapshot stabil.", "use `--no-stream` for a stable snapshot."},
    {"Logurile de container nu contin un pattern evident de eroare", "The container logs contain no obvious error pattern"},
    {"linii care par erori in logurile de container.", "lines that look like errors in the container logs."},
    {"listeaza imaginile locale; verifica marimea si vechimea inainte de cleanup.", "lists the local images; check their size and age before cleanup."},
    {"Comanda foloseste", "The command uses"},
    {"pot sugera inspectii locale pentru containere, imagini, loguri si spatiu ocupat.", "I can suggest local inspections for containers, images, logs and used space."},
    {"Ruleaza comanda care reproduce problema, apoi revino cu `/fix` sau `/explain` in bara AI.", "Run the command that reproduces the problem, then come back with `/fix` or `/explain` in the AI bar."},
    {"Daca bara nu e vizibila, apasa `AI` in toolbar.", "If the bar is not visible, press `AI` in the toolbar."},
    {"Dupa raspuns, ruleaza in shell doar comenzile propuse pe care le intelegi.", "After the answer, run in the shell only the proposed commands you understand."},
    {"Verifica userul cu `whoami` si grupurile cu `id`.", "Check the user with `whoami` and the groups with `id`."},
    {"Verifica path-ul tinta cu `ls -la <path>`.", "Check the target path with `ls -la <path>`."},
    {"Foloseste `sudo` doar dupa ce confirmi hostul si path-ul.", "Use `sudo` only after you confirm the host and the path."},
    {"Confirma directorul curent cu `pwd`.", "Confirm the current directory with `pwd`."},
    {"Verifica path-ul cu `ls -la <path>`.", "Check the path with `ls -la <path>`."},
    {"Daca lipseste un binar, verifica pachetul cu managerul sistemului", "If a binary is missing, check the package with the system's manager"},
    {"Verifica serviciul pe host cu", "Check the service on the host with"},
    {"Verifica portul cu", "Check the port with"},
    {"Confirma firewall-ul si ruta dintre client si host.", "Confirm the firewall and the route between client and host."},
    {"Verifica filesystem-ul exact cu", "Check the exact filesystem with"},
    {"Verifica inode-urile cu", "Check the inodes with"},
    {"Gaseste directoarele mari cu", "Find the large directories with"},
    {"Pentru dimensiuni reale:", "For real sizes:"},
    {"Pentru fisiere modificate recent:", "For recently modified files:"},
    {"Pentru directoare mari fara alt filesystem:", "For large directories without other filesystems:"},
    {"Vezi top procese dupa RAM:", "See the top processes by RAM:"},
    {"Verifica OOM recent:", "Check recent OOM:"},
    {"Compara cu `free -h` dupa ce opresti procesul suspect.", "Compare with `free -h` after you stop the suspect process."},
    {"Ruleaza `systemctl status", "Run `systemctl status"},
    {"pentru status complet.", "for the full status."},
    {"Citeste logurile cu", "Read the logs with"},
    {"Daca restartul e acceptabil operational, ruleaza", "If a restart is operationally acceptable, run"},
    {"Vezi toate pod-urile cu", "See all pods with"},
    {"Coreleaza pod-urile cu containerele:", "Correlate the pods with the containers:"},
    {"Pentru detalii pe un pod:", "For details on a pod:"},
    {"Limiteaza logurile cu", "Limit the logs with"},
    {"Verifica statusul cu", "Check the status with"},
    {"Inspecteaza configuratia cu", "Inspect the configuration with"},
    {"Ruleaza snapshot stabil:", "Run a stable snapshot:"},
    {"Coreleaza cu statusul:", "Correlate with the status:"},
    {"Pentru loguri recente:", "For recent logs:"},
    {"Detaliaza spatiul cu", "Detail the space with"},
    {"Verifica containerele oprite cu", "Check the stopped containers with"},
    {"inainte de cleanup.", "before cleanup."},
    {"Vezi toate containerele cu", "See all containers with"},
    {"Verifica resursele cu", "Check the resources with"},
    {"Verifica spatiul ocupat cu", "Check the used space with"},
    {"Preferabil:", "Preferably:"},
    {"Daca ramai pe grep, limiteaza cu `--include` si un path concret.", "If you stay with grep, limit it with `--include` and a concrete path."},
    {"Evita cautarea recursiva din `/` fara filtre.", "Avoid recursive searches from `/` without filters."},
    {"Adauga `-maxdepth` cand stii adancimea asteptata.", "Add `-maxdepth` when you know the expected depth."},
    {"Filtreaza tipul cu `-type f` sau `-type d`.", "Filter the type with `-type f` or `-type d`."},
    {"Foloseste `-print` prima data; adauga `-delete` sau `xargs` doar dupa verificare.", "Use `-print` first; add `-delete` or `xargs` only after checking."},
    {"Limiteaza intervalul cu `--since -30m`.", "Limit the time range with `--since -30m`."},
    {"Limiteaza serviciul cu `-u <service>`.", "Limit the service with `-u <service>`."},
    {"Adauga `--no-pager -n 200` pentru output stabil.", "Add `--no-pager -n 200` for stable output."},
    {"Daca rezultatul e neclar, ruleaza `/find <termen>` pentru cautare in transcript.", "If the result is unclear, run `/find <termen>` to search the transcript."},
    {"Pentru o comanda riscanta, ruleaza `/security-check <comanda>` inainte de executie.", "For a risky command, run `/security-check <comanda>` before running it."},
    {"Reexecuta varianta minima a comenzii care pica.", "Rerun the minimal variant of the failing command."},
    {"Pastreaza primele linii de eroare si confirma path-urile/argumentele.", "Keep the first error lines and confirm the paths/arguments."},
    {"Daca eroarea continua, ruleaza comanda cu un flag verbose.", "If the error persists, run the command with a verbose flag."},
    {"Ruleaza `/explain` pentru sumarul ultimei comenzi.", "Run `/explain` for a summary of the last command."},
    {"Ruleaza `/fix` daca statusul a fost esec.", "Run `/fix` if the status was a failure."},
    {"Ruleaza `/save-transcript` pentru audit local.", "Run `/save-transcript` for a local audit."},
    {"Limiteaza path-ul, intervalul de timp si numarul de linii.", "Limit the path, the time range and the number of lines."},
    {"Evita output masiv in terminal; foloseste `--tail`, `--since`, `head` sau `rg`.", "Avoid massive output in the terminal; use `--tail`, `--since`, `head` or `rg`."},
    {"Ruleaza comanda optimizata si compara rezultatul cu output-ul initial.", "Run the optimized command and compare the result with the initial output."},
    {"Cauta termenul important cu `/find <eroare|service|path>`.", "Search for the important term with `/find <eroare|service|path>`."},
    {"Daca sumarul indica risc, ruleaza `/security-check <comanda>` inainte de urmatorul pas.", "If the summary indicates risk, run `/security-check <comanda>` before the next step."},
    {"Pentru audit local, salveaza contextul cu `/save-transcript`.", "For a local audit, save the context with `/save-transcript`."},
    {"draft curent, nu executat, 0 linii output", "current draft, not executed, 0 output lines"},
    {"analiza locala", "local analysis"},
    {"draft, nu executie", "draft, not executed"},
    {"draft local", "local draft"},
    {"lipsa comanda", "missing command"},
    {"nu am generat draft", "no draft generated"},
    {"succes", "success"},
    {"eroare probabila", "probable error"},
    {"output analizat", "output analyzed"},
    {"necunoscut", "unknown"},
    {"linii output", "output lines"},
    {"comanda", "command"},
    {"Comanda", "Command"},
    {"comenzi", "commands"},
    {"Comenzi", "Commands"},
    {"locala", "local"},
    {"locale", "local"},
    {"fisier", "file"},
    {"fisiere", "files"},
    {"director", "directory"},
    {"directoare", "directories"},
    {"eroare", "error"},
    {"erori", "errors"},
    {"retea", "network"},
    {"spatiu", "space"},
    {"memorie", "memory"},
    {"permisiuni", "permissions"},
}};

// ASCII letters and every byte of a multi-byte UTF-8 character (Romanian letters with diacritics among them).
bool isWordByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte >= 0x80;
}

}  // namespace

std::span<const std::pair<std::string_view, std::string_view>> LocalAIEngine::translationPhrases() { return phrases; }

std::string LocalAIEngine::translateMessage(std::span<const std::pair<std::string_view, std::string_view>> table,
                                            std::string_view message) {
    std::vector<Phrase> ordered(table.begin(), table.end());
    std::ranges::stable_sort(ordered, [](const Phrase& a, const Phrase& b) {
        const auto lengthA = engine_text::characterCount(a.first);
        const auto lengthB = engine_text::characterCount(b.first);
        if (lengthA != lengthB) return lengthA > lengthB;
        return a.first < b.first;
    });
    // Candidates by first byte, keeping the order above.
    std::array<std::vector<const Phrase*>, 256> byFirstByte;
    for (const auto& phrase : ordered) {
        if (!phrase.first.empty()) byFirstByte[static_cast<unsigned char>(phrase.first.front())].push_back(&phrase);
    }
    std::string result;
    result.reserve(message.size());
    bool inCode = false;
    std::size_t at = 0;
    while (at < message.size()) {
        const char c = message[at];
        if (c == '`') {
            result.push_back(c);
            inCode = !inCode;
            ++at;
            continue;
        }
        if (!inCode) {
            const Phrase* match = nullptr;
            const auto rest = message.substr(at);
            const bool afterWord = at > 0 && isWordByte(message[at - 1]);
            for (const auto* phrase : byFirstByte[static_cast<unsigned char>(c)]) {
                if (!rest.starts_with(phrase->first)) continue;
                // A phrase is a whole word run: "director" stays inside "directorul".
                if (afterWord && isWordByte(phrase->first.front())) continue;
                const auto end = at + phrase->first.size();
                if (end < message.size() && isWordByte(phrase->first.back()) && isWordByte(message[end])) continue;
                match = phrase;
                break;
            }
            if (match) {
                result += match->second;
                at += match->first.size();
                continue;
            }
        }
        result.push_back(c);
        ++at;
    }
    return result;
}

}  // namespace kestrix
