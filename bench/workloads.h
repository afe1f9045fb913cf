// The benchmark's workloads, as fixed bytes: the same texts in every run and on every machine.
#pragma once

#include <string_view>

namespace quorvel::bench {

inline constexpr std::string_view kOneLetter = "A";
inline constexpr std::string_view kUrl = "https://example.org/products/item?id=12345";

// Capitals, digits, lower case and punctuation mixed, so encoders that choose modes have
// segments to weigh.
inline constexpr std::string_view kMixed150 =
    ". zjo6763 4246 @ 892 )ktgzmble OXW ttdzywf , LVT & okhuoaty .MC BJZDCP?txazcg, 1695794 -"
    "dgddkjo; bazdTZOGQdrzghop# -TFXITL ) JRSCVKPEMFOipvakfgkpqyVJ ";

inline constexpr std::string_view kLower500 =
    "myazmbezxjzzuaswrzwcixvkllwfyzgkmzxienpffjyytxtcpujnekffzuioqfoijergttuzorofwlkmbnpkrswh"
    "zomwnfngmhashdnyqepegiupqpynerkxibipyatzrbejxfxrtpbcvhxnufqcrasawnmgfdomiyukuopnjnstgwhr"
    "bmqcbxqliunditnlhtwggqupngzhzsidnoponbzawonzofjcaglymufqcjzkfxdnjuhnnlnxwrdxdcdagjstfake"
    "etdndovzaqffxhzthtnuzlhuznrzcpfysatpfcyeyxxmbjtnarsigcoqzochgatpmzocsbzzwayvnvynfwmctrba"
    "xlhrdcjcnyijyfrajciynctajnquvxqhrxclylttnragxdvffzkpuncxwkfwuamsnsxvzisfpcjqcdzwhoszgeot"
    "cxqtxhurrlqdqpiefzgdurhvhlrfpybylewvzstzxarssycvlfwdmyrzrvwc";

inline constexpr std::string_view kDigits1000 =
    "2075208272701961467447786913450941991453363966887817255655845273688042596957025220058619"
    "7370984758764742819752114049614742936079148510066280001395364775150931002472970239995802"
    "6772082876067162991319046818927046684330544921588465706671374197661031774582137997871266"
    "2097920480057984553819174224936974041370365217494390046639838056655961147045985616094136"
    "4876765096259312815724462126955969188538541850764686131938860907105244973757844493324367"
    "1106531585607413229185762320594691819470689355596530213199995106935261428628793970714574"
    "5399497790519677364308726423715092228888296100515206385947679850089392529103199571532876"
    "8479193392862938001393952343436622316797450327361960076259460597769507703609510891234875"
    "7467357374800540133890032603538871784784719808344478444990170572019881495554268796911171"
    "7990899606549735410957318118383585310117058849722301792706999258240612405333149340344753"
    "2229255437431462482814205206607196865330676223194042046739039435291346973726823546908467"
    "48446078475934902213914948591806";

// Exactly the byte capacity of version 40 at level M.
inline constexpr std::string_view kLower2331 =
    "jlvtmtxnnomaxbjqrkceyjhxzoeuibpmhooqqlffaiisnorrkkgkgecawxverxmtsfldmgdhazuxglrbkdowqstq"
    "xfqomshihwfcjoqjyraiovwkigbxscvqdczqjxemjogabjdonypnkmoigajjgeceqypqseoxmjbgvoiizcadextc"
    "nhljvvsnutjjeeqeqnlzsnhcgislcdydbxqeqqmbfodjokknuidrvzxqswmmzrklkrhsiyapqiymronzhsbtwega"
    "ztqbhofllwswfdymanhqtpqjihzcafdglvyvuqillndddqbdtrkssuktuvessgazpwqtvfkywextxscfnyfhsooz"
    "ideofeguhalvfhewwjodxawttsqpijvtdsqgzlxojmbcmexpmezxbkjcpqulbgsfgxiueiebppoynpomxxyizzad"
    "scvcuvmpyfdxduathunjblcaqygfofkipxpexhyjypfycufopdaztuwpfwxwxgrydfsjsjlbeeepuwwtyjyozquk"
    "qsbdcfeiwvnnsbrvqdqkdvdofjjtgafvmlyfedangbyhojdfzhyyuxvvedeqencucgqyqttpunabxjdvksztcjfe"
    "mhdxrofobzzjhoyiwlrgwcxtshhfsarnnhoyqczmavmufclsjzzxpwsfxtltwrbrgovrxjjqkzcmpvrmdxopxmpd"
    "tpcmxjluggvwzqgqyojdkgkmtpvydlgwkoaydifwhcvurvwgaeyjnlohetcwlloxfycxaakyphzulysfsyiergej"
    "yfjgoyttoxzhxuuszkklryutgoouwnkoweaopcugngmnzocvpdffahxjjzyqskcugeeuzsebeigciqffznxvzqpk"
    "jplpavwywqylbnymaaofflxnszuprgazuizvxycgvqwspjxceitavbhxvkjorytqammoebpnwjkfngkguzfxcmeo"
    "xjemysxuwhrwjheeecgicjdqlikuwyeyzlhizwglojvdgmolaplokkaubpbzwbxgsacvtewsnfmnihotfklacyae"
    "fkfumgckvhmtqtuhedspamupvccxxtcaoqhvaqzarumyvjolwoexisnbasoipijlmkngbttlwbwnhmlmajehzgcr"
    "boywvkyelajrdekvlftdgnxdsjbkriudjyzurbldjiyycjsknbuigdnhbbbmvrbwxsxgwvqoxkzjtimlvwjrldrg"
    "qlslvumpaxedufkrcvrgemtfekkqaqsuytsxqhwdcfzjtuzxdxcxvaxdfmgikypygrsxktebvlqzqhzlnihrxemp"
    "jdlnwbohkfyptifinnunmkqaueoziobydepddzqryxutvlwuedygckvsmtrftdytnagtumjllycguchlwrdmvfvw"
    "ayawbygiiasnofgelsnheojalaiunueiuuumtgqmshadhesrvczmulahbgaksislnpnzhnadwigvdtjdsysmvyte"
    "pquoepphreviffxcgalqhgguxbqfkhaahchllgnufxviwnylqlcngvahnndkwyonucbmoqhhluhuhlcthftyjdvf"
    "qcnblykyekccvzdryicbbzryxhkgezankflpivttqgmalccyaxqghqsnvwegmmhnmdkgytoxbjlwbrmvpitjvdax"
    "ojljiziodukmegupjlatfbcanphnokciqyceqaxcqqkokyhfjrdrtkwzouupedycjgderoroemelphfeywxjsaxu"
    "hxchsoapwlimrmquvejtkncmhfrgrcchnvmhnbvusaxteucojbqepkeeytverllvcxqczaqtipqjlblelndicnpq"
    "qkuehkbwzjunkxedvjxgrclyldypwwzqudpgrnyawqxcinwspkzjwnuncfktsrylubpfmzjrtfzssnksjjocsjst"
    "tsgzvavawspabgsdfbkxbdlzaqyravgfjsvpcauoknqyucnxvcmdjinwqdmhpxouiueucrwaphyfcstaxydrklsg"
    "eogmkwndslkftbpakgrruwngegjfzvhhkyjedijrboalzoaengbubsjblucavqfgpfwjprbmxrigjpwfbqfmeccc"
    "spdxghhvxpvfspiqnhyojkqkpayihnbcpwsrhqpjmmbngafpsjkwgeghcxlhdziucapfjnbzxsrlhlpemsdnrreg"
    "yyynnsgwfzwtdkjujdmisijnaqnhpgkjedqvvagydehbynvstxxcvfzfivunhzqqtrkavrhhselodilblvyoprjh"
    "ivyfcbjselpmshypkofezvjogxqzgmxwbqxgthfsxfn";

}  // namespace quorvel::bench
